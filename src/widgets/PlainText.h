#pragma once

#include <QString>

// Tooltips built from outside text (item names, failure reasons, addresses,
// what an application's entry says). Qt reads a tooltip that looks like
// markup as rich text, and loads what an "<img>" in it names: one naming
// /dev/zero is read until memory runs out. Every such tooltip goes through
// here.
namespace PlainText {

// The text, escaped, in markup that shows it exactly as written, line breaks
// kept, long lines wrapped. Empty stays empty (no tooltip).
QString toolTip(const QString &text);

} // namespace PlainText
