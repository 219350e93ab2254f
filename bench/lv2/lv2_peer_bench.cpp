// Our filter and balance beside the LV2 plug-ins a user would compare them
// with (Debian's swh-lv2 and x42-plugins), all timed by the same program,
// lv2bench, in the same run: each plug-in by runs of 64 and of 4096 frames,
// the fastest of interleaved repetitions. The two lengths give each plug-in
// its fixed cost per run and its cost per frame (time = runs x fixed +
// frames x per frame), and the fixed cost is compared with the peer's.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Pair {
    const char* ours;
    const char* peer;
    double target;  // at most this many times the peer's fixed cost
};
const Pair kPairs[] = {
    {"urn:se-modules:lv2:biquad_filter", "http://plugin.org.uk/swh-plugins/singlePara", 1.2},
    {"urn:se-modules:lv2:stereo_balance", "http://gareus.org/oss/lv2/stereoroute", 4.0},
};
constexpr long kFrames = 4000000;
const long kBlocks[] = {64, 4096};
constexpr int kRepetitions = 7;

// Seconds lv2bench reports for `frames` frames by runs of `block`, or a
// negative value when it did not run the plug-in.
double Time(const std::string& uri, long block) {
    const std::string command = "lv2bench -f -n " + std::to_string(kFrames) + " -b " + std::to_string(block) + " '" +
                                uri + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        return -1.0;
    }
    char line[1024];
    double seconds = -1.0;
    while (std::fgets(line, sizeof line, p)) {
        long b = 0, n = 0;
        double t = 0.0;
        char name[900];
        if (std::sscanf(line, "%ld %ld %lf %899s", &b, &n, &t, name) == 4 && uri == name) {
            seconds = t;
        }
    }
    pclose(p);
    return seconds;
}

struct Cost {
    double fixed_ns = 0.0;
    double frame_ns = 0.0;
};

Cost CostOf(double short_runs, double long_runs) {
    const double runs_short = static_cast<double>(kFrames / kBlocks[0]);
    const double runs_long = static_cast<double>((kFrames + kBlocks[1] - 1) / kBlocks[1]);
    Cost c;
    c.fixed_ns = (short_runs - long_runs) / (runs_short - runs_long) * 1e9;
    c.frame_ns = (long_runs * 1e9 - runs_long * c.fixed_ns) / static_cast<double>(kFrames);
    return c;
}

}  // namespace

int main() {
    // Our bundles, then wherever the peers are installed.
    const char* path = std::getenv("LV2_PATH");
    const std::string lv2_path =
        std::string(SE_LV2_DIR) + ":" + (path && *path ? path : std::string("/usr/lib/lv2:/usr/local/lib/lv2"));
    setenv("LV2_PATH", lv2_path.c_str(), 1);

    std::vector<std::string> uris;
    for (const Pair& p : kPairs) {
        uris.push_back(p.ours);
        uris.push_back(p.peer);
    }
    std::map<std::pair<std::string, long>, double> best;
    for (int r = 0; r < kRepetitions; ++r) {
        for (const std::string& uri : uris) {
            for (long block : kBlocks) {
                const double t = Time(uri, block);
                auto key = std::make_pair(uri, block);
                if (t > 0.0 && (!best.count(key) || t < best[key])) {
                    best[key] = t;
                }
            }
        }
    }
    std::printf("lv2bench, %ld frames by runs of %ld and %ld, fastest of %d interleaved repetitions\n", kFrames,
                kBlocks[0], kBlocks[1], kRepetitions);
    std::printf("%-46s %12s %12s\n", "plug-in", "ns per run", "ns per frame");
    std::map<std::string, Cost> costs;
    for (const std::string& uri : uris) {
        auto s = best.find({uri, kBlocks[0]});
        auto l = best.find({uri, kBlocks[1]});
        if (s == best.end() || l == best.end()) {
            std::printf("%-46s not run (is its package installed? lv2bench?)\n", uri.c_str());
            continue;
        }
        costs[uri] = CostOf(s->second, l->second);
        std::printf("%-46s %12.1f %12.2f\n", uri.c_str(), costs[uri].fixed_ns, costs[uri].frame_ns);
    }
    std::printf("\nfixed cost per run against the peer's (same run):\n");
    for (const Pair& p : kPairs) {
        if (!costs.count(p.ours) || !costs.count(p.peer)) {
            continue;
        }
        const double ratio = costs[p.ours].fixed_ns / costs[p.peer].fixed_ns;
        std::printf("  %-36s %6.2f x %-44s (target at most %.1f x: %s)\n", p.ours, ratio, p.peer, p.target,
                    ratio <= p.target ? "met" : "missed");
    }
    return 0;
}
