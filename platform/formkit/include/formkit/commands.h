// Command routing by number for MFC-style frames: a command id runs its handler; an update handler
// enables, disables or checks the menu items and buttons bound to that id.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "win32/types.h"

class QAction;
class QMenu;
class QWidget;

namespace formkit {

// What an update handler sets for one command.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  void Enable(bool on = true) { enabled = on; }
  // 0 clear, 1 checked.
  void SetCheck(int check = 1) { checked = check; }

  UINT m_nID;
  bool enabled = true;
  std::optional<int> checked;
};

// Sets `action` enabled and, when the state has one, checked as `state` says.
void ApplyCommandState(const CCmdUI& state, QAction& action);

class CommandMap {
 public:
  CommandMap() = default;
  ~CommandMap();
  CommandMap(const CommandMap&) = delete;
  CommandMap& operator=(const CommandMap&) = delete;

  void OnCommand(UINT id, std::function<void()> handler);
  void OnUpdate(UINT id, std::function<void(CCmdUI&)> update);

  bool Handles(UINT id) const { return handlers_.count(id) != 0; }
  bool HasUpdate(UINT id) const { return updates_.count(id) != 0; }
  // Runs the command's handler; false when it has none. Errors reach the caller.
  bool Execute(UINT id) const;
  // The command's state: its update handler's verdict, else enabled exactly when it has a handler.
  CCmdUI Update(UINT id) const;

  // Triggering `action` runs command `id` guarded, with `window` as the parent of an error box.
  void Bind(QAction* action, UINT id, QWidget* window);
  // Applies Update to every bound action.
  void UpdateActions() const;
  // Updates the bound actions each time `menu` is about to show.
  void UpdateBefore(QMenu* menu);

 private:
  std::map<UINT, std::function<void()>> handlers_;
  std::map<UINT, std::function<void(CCmdUI&)>> updates_;
  std::vector<std::pair<QPointer<QAction>, UINT>> bound_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace formkit
