/*
 * Runs the title-bar layout rule over a table of old layouts and expected results, with no display
 * or GTK settings involved.
 */
#include "lib/setup_shell_parts.hpp"

#include <gtest/gtest.h>

namespace vesko {
namespace {

// Names match by case, so "Close" is not a close button. With close on both sides the left one
// takes the additions. The last three rows name all three buttons and give no result, however
// untidy their spacing and commas.
TEST(FixedDecorationLayout, AddsTheMissingButtonsBesideClose) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ":minimize,maximize,close"},
        {"menu:close", "menu:minimize,maximize,close"},
        {"close:", "close,minimize,maximize:"},
        {"close,minimize:", "close,maximize,minimize:"},
        {"icon:minimize,close", "icon:minimize,maximize,close"},
        {"menu", "menu:minimize,maximize,close"},
        {"a:b:close", "a:b:close,minimize,maximize,close"},
        {" menu , ,close: icon ", "menu,close,minimize,maximize:icon"},
        {"Close:", "Close:minimize,maximize,close"},
        {"close:close", "close,minimize,maximize:close"},
        {"appmenu:minimize,maximize,close", std::nullopt},
        {" close , minimize,,maximize : ", std::nullopt},
        {"maximize:minimize,close,", std::nullopt},
    };
    for (const auto& [old, fixed] : cases) EXPECT_EQ(fixed_decoration_layout(old), fixed) << "[" << old << "]";
}

}  // namespace
}  // namespace vesko
