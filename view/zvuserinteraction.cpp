/*
 * Passes a tool's events and cursor changes to its view, or drops them without one.
 */
#include "zvuserinteraction.h"
#include "radudizview.h"

void TZVUserInteraction::FireInteractionEvent(TZVUserInteractionEvent Event, Integer Info) {
  // An unassigned std::function throws when called.
  if (View && View->OnUserInteraction) View->OnUserInteraction(View, Event, Info);
}

void TZVUserInteraction::ShowCursor(TCursor Cursor) {
  if (View) View->ApplyCursor(Cursor, false);
}

void TZVUserInteraction::RestoreCursor() {
  if (View) View->RestoreCursor();
}
