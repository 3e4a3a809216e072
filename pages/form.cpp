/*
 * Keeps the page's handlers in a list and runs the one that matches a reported id and action.
 */
#include "form.h"

#include <algorithm>

namespace rezuz {

void Form::on(int id, UserAction action, Handler handler) {
    const auto same = [&](const Binding& b) { return b.id == id && b.action == action; };
    // Removing any earlier handler first keeps one binding per pair.
    std::erase_if(bindings_, same);
    bindings_.push_back({id, action, std::move(handler)});
}

void Form::userActed(int id, UserAction action) const {
    for (const Binding& binding : bindings_) {
        if (binding.id == id && binding.action == action) {
            // A copy: the handler may replace its own binding.
            const Handler handler = binding.handler;
            handler();
            return;
        }
    }
}

}  // namespace rezuz
