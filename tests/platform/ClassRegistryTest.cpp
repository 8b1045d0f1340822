/*
 * Checks that a registry makes objects of a common base from a registered name, matched in full
 * but without regard to case. Small shapes that report their kind show which class was made. Each
 * test fills its own registry, so none depends on another's registrations.
 */
#include "platform/ClassRegistry.h"

#include <gtest/gtest.h>

#include <string>

using tavra::platform::ClassRegistry;
using tavra::platform::ClassRegistryError;

namespace {

struct Shape {
  // Objects are owned through std::unique_ptr<Shape>, so deleting a derived one needs this
  // destructor to be virtual.
  virtual ~Shape() = default;
  virtual std::string Kind() const = 0;
};
struct Circle : Shape {
  std::string Kind() const override { return "circle"; }
};
struct Square : Shape {
  std::string Kind() const override { return "square"; }
};

}  // namespace

TEST(ClassRegistry, CreatesByNameWithoutRegardToCase) {
  ClassRegistry<Shape> registry;
  registry.Register<Circle>("TCircle");
  registry.Register<Square>("TSquare");
  for (const char* name : {"TCircle", "tcircle", "TCIRCLE", "tCiRcLe"}) {
    auto shape = registry.Create(name);
    ASSERT_NE(shape, nullptr) << name;
    EXPECT_EQ(shape->Kind(), "circle") << name;
  }
  EXPECT_EQ(registry.Create("tsquare")->Kind(), "square");
  EXPECT_TRUE(registry.Contains("TSQUARE"));
  EXPECT_FALSE(registry.Contains("TSquar"));
  EXPECT_EQ(registry.Names(), (std::vector<std::string>{"TCircle", "TSquare"}));
}

TEST(ClassRegistry, UnknownNameRaisesWithTheName) {
  ClassRegistry<Shape> registry;
  registry.Register<Circle>("TCircle");
  try {
    registry.Create("TTriangle");
    FAIL() << "no error for an unknown name";
  } catch (const ClassRegistryError& e) {
    // The quotes are part of the search, so the message must hold the name in quotes, spelled as
    // requested.
    EXPECT_NE(std::string(e.what()).find("\"TTriangle\""), std::string::npos) << e.what();
  }
  EXPECT_THROW(registry.Create(""), ClassRegistryError);
}

TEST(ClassRegistry, SameClassAgainIsKeptOtherClassUnderTakenNameRaises) {
  ClassRegistry<Shape> registry;
  registry.Register<Circle>("TCircle");
  EXPECT_NO_THROW(registry.Register<Circle>("tcircle"));
  EXPECT_EQ(registry.Size(), 1u);
  // Differs from "TCircle" only in case, so the name counts as taken; the lookup below shows the
  // first class stays.
  EXPECT_THROW(registry.Register<Square>("TCIRCLE"), ClassRegistryError);
  EXPECT_EQ(registry.Create("TCircle")->Kind(), "circle");
}

TEST(ClassRegistry, FactoryMayCaptureState) {
  ClassRegistry<Shape> registry;
  int made = 0;
  // The lambda holds a reference to made, which must outlive the Create calls; two calls run it
  // twice, giving 2.
  registry.Register("TCounted", typeid(Square), [&made] {
    ++made;
    return std::unique_ptr<Shape>(std::make_unique<Square>());
  });
  registry.Create("TCounted");
  registry.Create("tcounted");
  EXPECT_EQ(made, 2);
}
