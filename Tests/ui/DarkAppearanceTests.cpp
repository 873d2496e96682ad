#include "TrainingPageFixture.h"

#include <wx/settings.h>

#include <cstdlib>

// This executable runs under GTK's dark theme: the variable must be set before
// the toolkit starts, that is before main.
namespace {
const bool darkTheme = [] { return setenv("GTK_THEME", "Adwaita:dark", 1) == 0; }();

TEST_F(TrainingPageTest, ReplayIconIsWhiteOnADarkAppearance)
{
    ASSERT_TRUE(darkTheme);
    makePage();
    ASSERT_TRUE(wxSystemSettings::GetAppearance().IsUsingDarkBackground());

    const wxImage image = ui::TrainingPage::makeReplayIcon(page).GetBitmap(wxSize(40, 40)).ConvertToImage();
    ASSERT_TRUE(image.HasAlpha());
    int opaque = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetAlpha(x, y) < 200)
                continue;
            ++opaque;
            // Anti-aliased edges are a little darker than the white stroke.
            EXPECT_GT(image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y), 3 * 170) << x << "," << y;
        }
    }
    EXPECT_GT(opaque, 60);
}
} // namespace
