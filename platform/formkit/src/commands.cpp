/*
 * Ties command numbers to handlers and to functions that compute their enabled and checked state.
 * Bind makes a triggered action run Execute and remembers the pair; UpdateActions later writes the
 * fresh state into the bound actions, on request or just before a menu opens.
 */
#include "formkit/commands.h"

#include <QAction>
#include <QMenu>

#include "formkit/error_boundary.h"

namespace formkit {

void ApplyCommandState(const CCmdUI& state, QAction& action) {
  action.setEnabled(state.enabled);
  // An unset check state leaves the action's checkable flag and mark as they were.
  if (state.checked) {
    action.setCheckable(true);
    action.setChecked(*state.checked != 0);
  }
}

// The connected lambdas hold `this`, and the actions and menus may outlive the map, so the
// connections are cut here.
CommandMap::~CommandMap() {
  for (const auto& connection : connections_) QObject::disconnect(connection);
}

void CommandMap::OnCommand(UINT id, std::function<void()> handler) { handlers_[id] = std::move(handler); }

void CommandMap::OnUpdate(UINT id, std::function<void(CCmdUI&)> update) { updates_[id] = std::move(update); }

bool CommandMap::Execute(UINT id) const {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return false;
  auto handler = it->second;  // the handler may change the map
  handler();
  return true;
}

CCmdUI CommandMap::Update(UINT id) const {
  CCmdUI state(id);
  // Without an update function, a command is enabled exactly when it has a handler.
  auto it = updates_.find(id);
  if (it != updates_.end())
    it->second(state);
  else
    state.Enable(Handles(id));
  return state;
}

void CommandMap::Bind(QAction* action, UINT id, QWidget* window) {
  bound_.emplace_back(action, id);
  connections_.push_back(Connect(action, &QAction::triggered, window, [this, id] { Execute(id); }));
}

void CommandMap::UpdateActions() const {
  for (const auto& [action, id] : bound_) {
    if (action) ApplyCommandState(Update(id), *action);
  }
}

void CommandMap::UpdateBefore(QMenu* menu) {
  auto update = [this] { RunGuarded(nullptr, [this] { UpdateActions(); }); };
  connections_.push_back(QObject::connect(menu, &QMenu::aboutToShow, menu, update));
}

}  // namespace formkit
