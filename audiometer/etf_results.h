// The E.T.F. result summaries: the 24 result names of the "E.T.F. Result" and "E.T.F. 2 Result"
// pages, each a clickable label beside the combo box that holds its answer, and the lists of combo
// boxes whose "none" a mouse move over their page blanks.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace uvo {

enum class Ear { Right, Left };

struct EtfResult {
  int code;  // what the label's click leaves in settings cell (1, 5) for the pop-up's items
  std::string_view label;
  std::string_view combo;
  Ear ear;
};

inline constexpr std::array<EtfResult, 24> kEtfResults = {{
    {1, "Label110", "ComboBox18", Ear::Right},  {2, "Label111", "ComboBox17", Ear::Right},
    {3, "Label112", "ComboBox16", Ear::Right},  {4, "Label115", "ComboBox15", Ear::Right},
    {5, "Label114", "ComboBox14", Ear::Right},  {6, "Label113", "ComboBox13", Ear::Right},
    {7, "Label121", "ComboBox7", Ear::Left},    {8, "Label120", "ComboBox8", Ear::Left},
    {9, "Label119", "ComboBox9", Ear::Left},    {10, "Label118", "ComboBox10", Ear::Left},
    {11, "Label117", "ComboBox11", Ear::Left},  {12, "Label116", "ComboBox12", Ear::Left},
    {13, "Label24", "ComboBox19", Ear::Right},  {14, "Label60", "ComboBox20", Ear::Right},
    {15, "Label80", "ComboBox21", Ear::Right},  {16, "Label131", "ComboBox22", Ear::Right},
    {17, "Label129", "ComboBox23", Ear::Right}, {18, "Label128", "ComboBox24", Ear::Right},
    {19, "Label134", "ComboBox25", Ear::Left},  {20, "Label133", "ComboBox26", Ear::Left},
    {21, "Label132", "ComboBox27", Ear::Left},  {22, "Label137", "ComboBox28", Ear::Left},
    {23, "Label157", "ComboBox29", Ear::Left},  {24, "Label159", "ComboBox30", Ear::Left},
}};

// The result whose code a settings cell holds: its exact decimal text, 1 to 24. Anything else (the
// settings file is written by hand too) names no result.
std::optional<EtfResult> EtfResultOfCell(const QString& cell);

// The combo boxes a mouse move over each page blanks when they show "none", in the order they are blanked.
inline constexpr std::array<std::string_view, 5> kCaseHistoryNoneLists = {"ComboBox3", "ComboBox4", "ComboBox5",
                                                                          "ComboBox2", "ComboBox6"};
inline constexpr std::array<std::string_view, 12> kEtfResultNoneLists = {
    "ComboBox18", "ComboBox17", "ComboBox16", "ComboBox15", "ComboBox14", "ComboBox13",
    "ComboBox12", "ComboBox11", "ComboBox10", "ComboBox9",  "ComboBox8",  "ComboBox7"};
inline constexpr std::array<std::string_view, 12> kEtf2ResultNoneLists = {
    "ComboBox19", "ComboBox20", "ComboBox21", "ComboBox22", "ComboBox23", "ComboBox24",
    "ComboBox25", "ComboBox26", "ComboBox27", "ComboBox28", "ComboBox29", "ComboBox30"};

}  // namespace uvo
