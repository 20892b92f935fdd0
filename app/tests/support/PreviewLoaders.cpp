// Linked into every test program that shows windows: a test process ends
// only once no preview file is still being opened. A loader thread left
// running while the process's statics are torn down aborts it ("QMutex:
// destroying locked mutex", then std::system_error in the thread) after its
// test has passed. The application waits for the loaders within the quit's
// second and then ends without tearing statics down, so only tests meet it.
#include <gtest/gtest.h>

#include "app/views/PdfPreview.h"

namespace {

struct PreviewLoadersSettle : ::testing::Environment {
    void TearDown() override { EXPECT_TRUE(plenwick::app::PdfPreview::waitForLoaders(60000)); }
};

[[maybe_unused]] ::testing::Environment* const settle = ::testing::AddGlobalTestEnvironment(new PreviewLoadersSettle);

}  // namespace
