#include "app/actions.hpp"

#include <vector>

#include "app/app.hpp"

namespace ondarine {

namespace {

// The commands themselves come with the dispatcher's handlers; until a kind has one, it does
// nothing, as a command that finds nothing to act on does.
void perform(App& app, Action& action) {
  switch (action.kind) {
    case ActionKind::Quit: app.close_requested = true; break;
    default: break;
  }
}

}  // namespace

void handle_actions(App& app) {
  std::vector<Action> list = std::move(app.actions);
  app.actions.clear();
  for (Action& action : list) perform(app, action);
}

}  // namespace ondarine
