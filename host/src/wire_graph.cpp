// The wire graph of a patch: its strongly connected parts, the order in
// which the modules run, and the stages that run a cycle through a unit
// delay one sample at a time.
#include "modhost/patch.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "patch_parts.h"

namespace modhost {

// Tarjan's algorithm with an explicit stack, so a long chain of nodes cannot exhaust the call
// stack. `index` is the order of first visit, -1 until then; `low` is the earliest index found
// reachable among nodes whose part is still open; `stack` holds those nodes. Parts are numbered as
// they close, after the parts they lead to: for 0 -> 1, node 1 gets part 0 and node 0 gets part 1.
std::vector<int> Components(const std::vector<std::vector<int>>& next, int* count) {
    const int n = static_cast<int>(next.size());
    std::vector<int> index(n, -1), low(n, 0), comp(n, -1), stack;
    std::vector<char> on_stack(n, 0);
    std::vector<std::pair<int, size_t>> path;
    int counter = 0;
    *count = 0;
    for (int root = 0; root < n; ++root) {
        if (index[root] >= 0) {
            continue;
        }
        path.push_back({root, 0});
        while (!path.empty()) {
            // References into the top of `path`, so that advancing `edge` keeps the place for when
            // the search comes back to v. A push can move the vector's storage, so they must not
            // be used after one.
            auto& [v, edge] = path.back();
            if (edge == 0 && index[v] < 0) {
                index[v] = low[v] = counter++;
                stack.push_back(v);
                on_stack[v] = 1;
            }
            if (edge < next[v].size()) {
                const int w = next[v][edge++];
                if (index[w] < 0) {
                    path.push_back({w, 0});
                } else if (on_stack[w]) {
                    // Only a node still on `stack` can share v's part; a wire into a closed part
                    // cannot lead back to v.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // Nothing reached from v leads to an earlier open node, so v was the first visited of
            // its part, and the part is what lies on `stack` down to v.
            if (low[v] == index[v]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = 0;
                    comp[w] = *count;
                } while (w != v);
                ++*count;
            }
            // Copied, because pop_back() ends what v refers to and low[done] must still reach the
            // parent.
            const int done = v;
            path.pop_back();
            if (!path.empty()) {
                low[path.back().first] = std::min(low[path.back().first], low[done]);
            }
        }
    }
    return comp;
}

bool PatchRunner::WireGraph::Cyclic(int part) const {
    for (int v : members[part]) {
        for (const Edge& e : edges[v]) {
            if (comp[e.to] == part) {
                return true;
            }
        }
    }
    return false;
}

// Kahn's algorithm inside one part, leaving out the wires FedBack picks. The members' counts in
// `pending` must start at zero. Nodes on a cycle without such a wire, or behind one, are missing
// from the result and keep a count above zero. For A -> B -> A with B -> A fed back the order is
// A, B; with neither wire fed back it is empty.
std::vector<int> PatchRunner::WireGraph::Order(int part, std::vector<int>* pending) const {
    std::vector<int>& wait = *pending;
    for (int v : members[part]) {
        for (const Edge& e : edges[v]) {
            if (comp[e.to] == part && !FedBack(v, e)) {
                ++wait[e.to];
            }
        }
    }
    std::vector<int> order;
    for (int v : members[part]) {
        if (wait[v] == 0) {
            order.push_back(v);
        }
    }
    for (size_t r = 0; r < order.size(); ++r) {
        for (const Edge& e : edges[order[r]]) {
            if (comp[e.to] == part && !FedBack(order[r], e) && --wait[e.to] == 0) {
                order.push_back(e.to);
            }
        }
    }
    return order;
}

// Nodes merely behind a cycle also kept a count, so those with no wire on to another remaining
// node are dropped until a pass drops none. With A -> B -> A and B -> C, C goes and A and B stay.
std::set<int> PatchRunner::WireGraph::OnCycle(int part, const std::vector<int>& pending) const {
    std::set<int> left;
    for (int v : members[part]) {
        if (pending[v] > 0) {
            left.insert(v);
        }
    }
    for (bool pruned = true; pruned;) {
        pruned = false;
        for (auto it = left.begin(); it != left.end();) {
            const bool leads_on = std::any_of(edges[*it].begin(), edges[*it].end(),
                                              [&](const Edge& e) { return left.count(e.to) && !FedBack(*it, e); });
            it = leads_on ? std::next(it) : (pruned = true, left.erase(it));
        }
    }
    return left;
}

bool PatchRunner::Schedule(std::string* error) {
    const int n = static_cast<int>(nodes_.size());
    std::map<const Node*, int> at;
    for (int i = 0; i < n; ++i) {
        at[nodes_[i].get()] = i;
    }
    WireGraph g;
    g.edges.resize(n);
    std::vector<std::vector<int>> next(n);
    for (int i = 0; i < n; ++i) {
        g.delay.push_back(nodes_[i]->delay);
        for (const auto& [pin, dests] : nodes_[i]->feeds) {
            if (!nodes_[i]->instance->pin(pin).is_audio()) {
                continue;
            }
            for (const auto& [dest, dpin] : dests) {
                g.edges[i].push_back(WireGraph::Edge{at[dest], dpin});
                next[i].push_back(at[dest]);
            }
        }
    }
    int count = 0;
    g.comp = Components(next, &count);
    g.members.resize(count);
    for (int i = 0; i < n; ++i) {
        g.members[g.comp[i]].push_back(i);
    }
    // One vector serves all parts, since Order touches only the counts of its own part's members.
    std::vector<int> pending(n, 0);
    std::vector<std::vector<int>> inner(count);
    for (int c = 0; c < count; ++c) {
        inner[c] = g.Order(c, &pending);
        if (inner[c].size() != g.members[c].size()) {
            std::string names;
            for (int v : g.OnCycle(c, pending)) {
                names += (names.empty() ? "'" : ", '") + nodes_[v]->name + "'";
            }
            *error = "a cycle of wires runs through " + names +
                     " without a unit delay; put a unit delay into the cycle or break it";
            return false;
        }
    }
    MakeStages(g, inner);
    return true;
}

// Expects a complete order for each part in `inner`, which Schedule makes sure of before it calls.
void PatchRunner::MakeStages(const WireGraph& g, const std::vector<std::vector<int>>& inner) {
    // Kahn's order over the parts; a part with a cycle is one stage run
    // sample by sample.
    const int count = static_cast<int>(inner.size());
    std::vector<int> waiting(count, 0);
    for (size_t v = 0; v < g.edges.size(); ++v) {
        for (const auto& e : g.edges[v]) {
            if (g.comp[e.to] != g.comp[v]) {
                ++waiting[g.comp[e.to]];
            }
        }
    }
    std::vector<int> ready;
    std::vector<char> queued(count, 0);
    // Walking nodes rather than parts starts with the part of the lowest-numbered node; `queued`
    // keeps a part of several nodes from entering twice.
    for (size_t v = 0; v < g.edges.size(); ++v) {
        const int c = g.comp[v];
        if (waiting[c] == 0 && !queued[c]) {
            queued[c] = 1;
            ready.push_back(c);
        }
    }
    for (size_t r = 0; r < ready.size(); ++r) {
        const int c = ready[r];
        Stage stage;
        stage.stepped = g.Cyclic(c);
        for (int v : inner[c]) {
            stage.nodes.push_back(nodes_[v].get());
            for (const auto& e : g.edges[v]) {
                // `waiting` counts wires, not parts, so two wires between the same parts take two
                // steps down and the part is queued once, at the last.
                if (g.comp[e.to] != c && --waiting[g.comp[e.to]] == 0) {
                    ready.push_back(g.comp[e.to]);
                }
                if (g.FedBack(v, e)) {
                    auto fb = std::make_unique<Feedback>();
                    fb->delay = nodes_[v].get();
                    fb->delay_input = nodes_[v]->instance->FindPin("#0", se::DIR_IN);
                    fb->samples.assign(static_cast<size_t>(patch_.block_size), 0.0f);
                    // The target node keeps a plain pointer; the stage owns the buffer, whose
                    // address stays the same when the stage is moved into stages_.
                    nodes_[e.to]->fed_back[e.in] = fb.get();
                    stage.feedback.push_back(std::move(fb));
                }
            }
        }
        stages_.push_back(std::move(stage));
    }
}

}  // namespace modhost
