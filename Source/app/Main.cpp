// Process entry: the toolkit's own main, after the few settings it needs
// before anything else runs.
#include <wx/init.h>

#include "app/QuenforApplication.h"

wxIMPLEMENT_APP_NO_MAIN(QuenforApplication);

int main(int argc, char** argv)
{
    configureToolkitForRelease();
    return wxEntry(argc, argv);
}
