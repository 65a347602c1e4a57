#pragma once

#include <string>

namespace Tessaline::NumberText {

// Text to number as a scan of "%d", "%u", "%lld", "%llu", "%f" or "%lf"
// would read it (leading white space, an optional sign, then the number;
// what follows is ignored), but range-checked and independent of the locale:
// text that holds no number, a number outside the target's range, NaN and
// infinities all give false.
bool parseInt32(const std::string &text, int &out);
bool parseUInt32(const std::string &text, unsigned int &out);
bool parseInt64(const std::string &text, long long &out);
bool parseUInt64(const std::string &text, unsigned long long &out);
bool parseFloat(const std::string &text, float &out);
bool parseDouble(const std::string &text, double &out);

// The "%g" form of a number with a '.' as decimal point whatever the
// process's locale, as XML readers expect.
std::string formatG(double value);

} // namespace Tessaline::NumberText
