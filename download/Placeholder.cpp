// Stand-ins until the downloader lands: nothing is fetched, run or checked.
#include "app/SetupMain.h"

// Every requested name gets false in Results, one per name, so the entries line up by index with
// FileNames and no file reads as fetched.
void TSetupMainForm::DownloadFiles(const std::string&, const std::vector<std::string>& FileNames, bool,
                                   const std::string&, THTTPResult& Results) {
    Results.assign(FileNames.size(), false);
}
bool TSetupMainForm::DownloadFile(const std::string&, const std::string&, bool, const std::string&) {
    return false;
}
void TSetupMainForm::HTTPWork(TObject*, int, std::int64_t) {}
bool TSetupMainForm::RunProgram(const std::string&, const std::string&, const std::string&, bool, bool) {
    return false;
}
void TSetupMainForm::CheckSetupVersion() {
    // Enabling the close button is all this does, so the window can still be closed.
    CloseButton->SetEnabled(true);
}
