// The lean action model: actions, hint actions and links.
#include <gtest/gtest.h>

#include "ActnList.h"

TEST(Actions, LinksHearOfChangesAndForgetFreedActions) {
  auto* a = new TAction(nullptr);
  int runs = 0, changes = 0;
  a->OnExecute = [&](TObject*) { ++runs; };
  TActionLink link(nullptr);
  link.OnChange = [&](TBasicAction*) { ++changes; };
  link.SetAction(a);
  EXPECT_EQ(changes, 1);
  a->SetCaption("Open");
  // Setting the same caption again notifies nobody: the two changes counted are SetAction and the
  // first SetCaption.
  a->SetCaption("Open");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(link.Execute());
  a->SetEnabled(false);
  EXPECT_FALSE(link.Execute());
  EXPECT_EQ(runs, 1);
  // The link outlives its action here and must drop the pointer by itself.
  delete a;
  EXPECT_EQ(link.Action(), nullptr);
  THintAction h("Ready");
  EXPECT_EQ(h.Hint(), "Ready");
}
