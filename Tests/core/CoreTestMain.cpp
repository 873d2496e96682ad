#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/log.h>

// The configuration code needs the toolkit's base library initialised (string
// conversions, logging) but no application object or GUI. The toolkit's own
// warnings about malformed files are expected here and stay silent.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    wxLogNull silence;
    return RUN_ALL_TESTS();
}
