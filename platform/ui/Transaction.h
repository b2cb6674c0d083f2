#pragma once
// Groups layer changes, as the overlay does around freezing, resuming and clearing its
// comments. Transactions nest; the actions flag belongs to the innermost open one and
// is inherited by those opened inside it.
//
// Layers here make no implicit animations (a changed property shows its new value in the
// next frame; only explicit and view animations move), so with actions disabled a change
// takes effect at once exactly as without; the flag is kept so that code can ask it.
// Everything runs on the main thread, and the renderer draws between run-loop turns, so
// the changes of one transaction always reach the screen together.

namespace ui {

class Transaction {
public:
    static void begin();
    // Closes the innermost open transaction; without one, nothing happens.
    static void commit();
    static int depth();
    static bool disableActions();
    // Outside any transaction the flag cannot be set (there is nothing to scope it to).
    static void setDisableActions(bool disable);
};

}  // namespace ui
