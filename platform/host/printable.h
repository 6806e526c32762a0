// Outside text (file names, arguments, keys of a machine's description) is bytes, not text: it
// may hold control bytes that a terminal obeys and bytes that are not UTF-8. What quotes it to
// a person or writes it to the event log goes through these first.
#pragma once

#include <string>
#include <string_view>

namespace host {

// For a terminal: control bytes as C escapes (\e, \a, \t, \n, \r ... and \xNN for the rest),
// DEL, bytes that are not part of a well-formed UTF-8 character and the C1 controls in UTF-8
// (which some terminals obey as well) as \xNN for each byte. Printable text, UTF-8 letters and
// the backslash stay as they are.
std::string Printable(std::string_view text);

// For JSON: every byte that is not part of a well-formed UTF-8 character as the four
// characters \xNN; the rest as it is (the JSON writer escapes control characters itself).
std::string Utf8Safe(std::string_view text);
// Whether text is well-formed UTF-8 throughout.
bool WellFormedUtf8(std::string_view text);

}  // namespace host
