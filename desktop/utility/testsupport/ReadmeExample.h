#pragma once

#include <QString>

namespace TestSupport {

// The lines of the README's example NAME: the fenced block that follows the
// line "<!-- example: NAME -->" in the tree's README.md, without the fences
// and the block's indent. Tests run them as the README shows them, so that
// what a new user copies works; empty when there is no such block.
QString readmeExample(const QString &name);

} // namespace TestSupport
