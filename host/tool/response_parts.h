// What modhost response's stages share: its options, the measurement's
// set-up and the curves measured.
#pragma once

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "cli.h"
#include "modhost/names.h"
#include "modhost/patch.h"
#include "svg_plot.h"

namespace modhost {

struct ResponseOptions {
    CommonOptions common;
    std::string source, output, from, to, csv, exact, title, each;
    std::vector<std::string> sets;
    double rate = NAN, seconds = 1.0, amplitude = 10.0, low = 10.0, high = NAN;
    int32_t block = 0;
    int points = 400;
};

// The patch measured and where: the impulse goes into from_pin of
// from_module ("#index"), to_pin of to_module is recorded; one curve per
// value of each_pin (one curve, unlabelled, without --each).
struct ResponseSetup {
    Patch base;
    std::vector<std::string> dirs;
    bool single = true;       // a deliverable rather than a patch
    std::string single_name;  // the module's name in the patch made for it
    std::string from_module, from_pin, to_module, to_pin;
    // The two pins as the command line named them, or as chosen for it.
    std::string from_text, to_text;
    std::string each_module, each_pin;
    std::vector<std::string> each_values;
    std::vector<double> freqs;  // from low to high, evenly on a log scale
    double low = 10.0, high = 20000.0;
    double rate = 48000.0;
};

struct Curve {
    std::string label;
    std::vector<std::complex<double>> measured;
    std::vector<std::complex<double>> exact;  // empty without a reference
};

// "a,b,c" as its parts.
std::vector<std::string> SplitCommas(const std::string& text);
// A value as --set and --each give it: a number, else a text (an item).
PinValue ParseValue(const std::string& text);
// A pin given by name (blanks around it may be left out), "#index" or
// "name#k", as the instance knows it ("#index"); empty when not found.
std::string ResolvePin(Instance& inst, const std::string& name, int32_t want);
void SetValue(PatchModule& m, const std::string& pin, const PinValue& v);
PatchModule* FindModule(Patch& p, const std::string& name);

// One curve per value; 0, or the exit status after a message.
int Measure(const ResponseOptions& o, const ResponseSetup& s, std::vector<Curve>* curves);

double Db(const std::complex<double>& h);
// What was measured, in a few words per curve.
void PrintCurves(const std::vector<Curve>& curves, const std::vector<double>& freqs, FILE* out);
std::string CsvText(const std::vector<Curve>& curves, const std::vector<double>& freqs);
Plot ResponsePlot(const ResponseOptions& o, const ResponseSetup& s, const std::vector<Curve>& curves);

}  // namespace modhost
