/*
 * Collects each test's error reports in `errors` from SetUp on, builds the windows over the store
 * in Create, and ends them in TearDown before the default hook returns.
 */
#include "tests/FormsTest.h"

#include "forms/MainFerret.h"
#include "groups/GroupStore.h"
#include "widgets/ErrorReport.h"

namespace ferret::test {

void FormsTest::SetUp()
{
    SetErrorReportHook([this](const QString& text) { errors.push_back(text); });
}

void FormsTest::TearDown()
{
    // The windows go first, so any report made while they close still lands in `errors`.
    forms.reset();
    SetErrorReportHook({});
}

void FormsTest::Create(FileAccess* scans)
{
    forms = std::make_unique<TApplicationForms>(GroupStore(storePath, fs), scans ? *scans : fs);
    forms->Main().SetHelpFolder(QStringLiteral(FERRET_BUILD_DIR "/"));
}

} // namespace ferret::test
