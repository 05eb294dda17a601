// A profile with every case of the read rules (stray lines, comments, quotes, repeated and unclosed
// sections); the profile tests and the fuzz target's seeds start from it.
#pragma once

#include <string_view>

inline constexpr std::string_view kWindowsRulesProfile =
    "stray=before any section\r\n"
    "[Application]\r\n"
    "Title = Orvex Manager  \r\n"
    "; Title=commented out\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "garbage line without equals\r\n"
    "=no key\r\n"
    "\x01\x02\xff\r\n"
    "Title=second one loses\r\n"
    "[  spaced section  ]\r\n"
    "k=v\r\n"
    "[application]\r\n"
    "Later=in a repeated section\r\n"
    "[unclosed\r\n"
    "u=1\r\n";
