/*
 * Keeps one actions flag per open transaction on a static stack, with the innermost one on top.
 */
#include "platform/ui/Transaction.h"

#include <vector>

namespace ui {

namespace {
std::vector<bool>& stack() {
    static std::vector<bool> s;  // the actions flag of each open transaction
    return s;
}
}  // namespace

// A new transaction inherits the enclosing flag, or false at the outermost level.
void Transaction::begin() { stack().push_back(stack().empty() ? false : stack().back()); }

void Transaction::commit() {
    if (!stack().empty()) stack().pop_back();
}

int Transaction::depth() { return static_cast<int>(stack().size()); }

bool Transaction::disableActions() { return !stack().empty() && stack().back(); }

void Transaction::setDisableActions(bool disable) {
    if (!stack().empty()) stack().back() = disable;
}

}  // namespace ui
