// The twenty result captions of the E.T.F. 2 page that the chart drawing fills with the record's
// event tags, and the twenty edits that it fills with the pressures at the events. Start-up, Table
// To Form and the charts empty the captions from this one list; the charts empty the edits too.
#pragma once

#include <array>
#include <string_view>

class QObject;

namespace uvo {

inline constexpr std::array<std::string_view, 20> kEtf2TagCaptions = {
    "Label97", "Label98",  "Label99",  "Label100", "Label165",  // right inflation
    "Label104", "Label105", "Label106", "Label107", "Label167",  // left inflation
    "Label86", "Label85",  "Label84",  "Label83",  "Label166",  // right deflation
    "Label92", "Label91",  "Label90",  "Label89",  "Label168",  // left deflation
};

// The result edits beside them, in the same order: event m of block b has the caption and the edit
// at 5 b + m of the two lists.
inline constexpr std::array<std::string_view, 20> kEtf2ResultEdits = {
    "Edit68", "Edit69", "Edit70", "Edit71", "Edit105",  // right inflation
    "Edit72", "Edit73", "Edit74", "Edit75", "Edit106",  // left inflation
    "Edit60", "Edit61", "Edit62", "Edit63", "Edit104",  // right deflation
    "Edit64", "Edit65", "Edit66", "Edit67", "Edit107",  // left deflation
};

void ClearEtf2TagCaptions(QObject& form);

}  // namespace uvo
