#include "GuiTestSupport.h"

#include <wx/app.h>

// The entry of every GUI test executable that has none of its own.
int main(int argc, char** argv)
{
    return guitest::runGuiTests(argc, argv, new wxApp, true);
}
