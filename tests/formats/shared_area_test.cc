/*
 * Checks that handles on one key share one object, which is destroyed and dropped from the
 * registry when the last handle lets go. Probes count their destruction in an integer owned by the
 * test, so the count can still be read once the object is gone.
 */
#include "formats/shared_area.h"

#include <gtest/gtest.h>

#include <string>

namespace varkit {
namespace {

struct Probe {
  explicit Probe(int* destroyed) : destroyed(destroyed) {}
  // The counter belongs to the caller and must outlive the probe.
  ~Probe() { ++*destroyed; }
  int* destroyed;
  int value = 0;
};

using Registry = SharedAreaRegistry<std::string, Probe>;

TEST(SharedAreaRegistry, HandlesOnOneKeyShareOneAreaUntilTheLastLetsGo) {
  Registry registry;
  int destroyed = 0;
  Registry::Ref first = registry.Add("a", std::make_unique<Probe>(&destroyed));
  Registry::Ref second = registry.Find("a");
  ASSERT_TRUE(second);
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second.Users(), 2);
  first->value = 7;
  EXPECT_EQ(second->value, 7);

  first.Release();
  EXPECT_FALSE(first);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(second.Users(), 1);
  second.Release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(registry.Empty());
  EXPECT_FALSE(registry.Find("a"));
}

TEST(SharedAreaRegistry, KeysAreKeptApartAndRemovedFromAnyPlaceInTheList) {
  Registry registry;
  int destroyed = 0;
  Registry::Ref a = registry.Add("a", std::make_unique<Probe>(&destroyed));
  Registry::Ref b = registry.Add("b", std::make_unique<Probe>(&destroyed));
  Registry::Ref c = registry.Add("c", std::make_unique<Probe>(&destroyed));
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(registry.Find("d"));

  b.Release();  // the middle of the list
  EXPECT_FALSE(registry.Find("b"));
  EXPECT_EQ(registry.Find("a").get(), a.get());
  EXPECT_EQ(registry.Find("c").get(), c.get());
  EXPECT_EQ(a.Users(), 1);  // the temporary holds above are gone again

  Registry::Ref moved = std::move(c);
  EXPECT_FALSE(c);
  EXPECT_EQ(moved.Users(), 1);
  moved = Registry::Ref();  // assigning over a hold releases it
  // Find takes a second hold before the old one is dropped, so the count goes from 1 to 2 and back
  // without touching 0.
  a = registry.Find("a");   // self-area assignment keeps it alive
  EXPECT_TRUE(a);
  a.Release();
  // One each for b at its release, c when moved was overwritten, and a just now.
  EXPECT_EQ(destroyed, 3);
  EXPECT_TRUE(registry.Empty());
}

}  // namespace
}  // namespace varkit
