// The texts that tell the two router builds apart. Everything else follows
// from the channel count.
#pragma once

#include <cstdint>

namespace multi_choice {

// Maps a router's channel count to its identifying strings at compile time. The primary template
// is declared but never defined, so reading a text for a count without a specialization stops the
// build instead of giving a wrong name. Module::GetModuleInfo takes name, id and about from here,
// while RouterFacts takes deliverable, id and human_name, so the id reaches both from one place.
template <int32_t Channels>
struct BuildTexts;

// Lines 2 to the end of the about text are the same in both builds.
#define MULTI_CHOICE_ABOUT_TAIL                                              \
    "Ver:1.0 - part of the TW module collection\n"                           \
    "\n"                                                                     \
    "Much faster than using seperate modules\n"                              \
    "\n"                                                                     \
    "Optional independant Level Adjustment per Channel\n"                    \
    "All Inputs and Outputs can be renamed for easy indentification\n"       \
    "\n"                                                                     \
    "Free to use in any patch, commercial or not.\n"                         \
    "If you use it, please credit the module collection's developers."

template <>
struct BuildTexts<16> {
    static constexpr const char* deliverable = "multi_choice16";
    static constexpr const char* human_name = "Multi-Choice Router 16";
    static constexpr const char* name = "TW_16x_Choice_to_16";
    static constexpr const char* id = "16_Multi_Choice_TW2003a";
    // Adjacent literals join at compile time, so the first line must end in its own newline before
    // the shared tail.
    static constexpr const char* about = "16 Channels Multi-Choice_to_16 Outputs\n" MULTI_CHOICE_ABOUT_TAIL;
};

template <>
struct BuildTexts<12> {
    static constexpr const char* deliverable = "multi_choice12";
    static constexpr const char* human_name = "Multi-Choice Router 12";
    static constexpr const char* name = "TW_12x_Choice_to_12";
    // The id repeats the 12 where the 16-channel id has its number once, so it cannot be generated
    // from the channel count.
    static constexpr const char* id = "12_Multi_Choice_12_TW2003a";
    static constexpr const char* about = "12 Channels Multi-Choice_to_12 Outputs\n" MULTI_CHOICE_ABOUT_TAIL;
};

#undef MULTI_CHOICE_ABOUT_TAIL

}  // namespace multi_choice
