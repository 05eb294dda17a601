// The twenty result captions of the E.T.F. 2 page that the chart drawing fills with the record's
// event tags. Start-up, Table To Form and the charts empty them from this one list.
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

void ClearEtf2TagCaptions(QObject& form);

}  // namespace uvo
