#include "fake_console.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { zelpa_test::fake_start(); zelpa_test::fake_stop(); }
