// Composing a message whole in the shared messageLine before it is shown in one write.
#pragma once

namespace update {

// Replaces messageLine with the formatted text.
void ComposeMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds the formatted text to what messageLine holds; text beyond its capacity is cut.
void AppendMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// messageLine, shown in the normal colour.
void ShowMessage();

}  // namespace update
