// A fixture for tests of the windows: the program's windows over a group store in a folder of
// the test's own, with the error reports they make collected instead of shown.
#pragma once

#include "forms/Forms.h"
#include "tests/FailingFs.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace ferret::test {

// The child of `parent` of that object name; fails the test when there is none.
template <class T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class FormsTest : public ::testing::Test
{
protected:
    TempDir dir; // this test's own; the store is in it
    std::string storePath = dir.file("Templates.dat");
    FailingFs fs;                // the store's file system: the real one unless a test fails it
    std::vector<QString> errors; // every error report since SetUp, in order
    std::unique_ptr<TApplicationForms> forms; // made by Create; ended by TearDown

    // Collects the error reports in `errors`.
    void SetUp() override;
    // Ends the windows, then gives the error reports back to the default hook.
    void TearDown() override;

    // Makes the windows over the store at storePath (read and written through fs), the scans
    // reading through `scans` (fs when null), the help from the build folder. Windows made
    // before stay until the new ones are in `forms`: reset `forms` first to end them before.
    void Create(FileAccess* scans = nullptr);

    TFormZOdeDorura& Main() { return forms->Main(); }
    TFormOptions& Options() { return forms->Options(); }
};

} // namespace ferret::test
