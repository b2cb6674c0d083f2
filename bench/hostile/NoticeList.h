// The notice list as the program opens it, over a feed the local service serves: it counts
// from the list's opening (the feed is made before) until its rows are laid out, and is shown
// with its count of notices, or refused when none was stored.
#pragma once

#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "platform/ui/TableView.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/shell/ShellTags.h"
#include "tests/fake_service/FakeService.h"

namespace hostile {

inline void noticeList(Run& run, const std::string& feed) {
    fakeservice::FakeService service;
    if (!service.running()) return;
    service.serveXml("/information.xml", feed);
    service.exportEnvironment();
    std::shared_ptr<InformationTableViewController> list;
    run.startsNow();
    run.hold("notice list opens", [&] {
        list = std::make_shared<InformationTableViewController>();
        list->view()->setFrame({0, 0, 500, 1004});
        list->view()->layoutIfNeeded();
    });
    const bool done = run.runUntil([&] {
        return list->tableView()->separatorStyle() == ui::TableViewCellSeparatorStyle::SingleLine &&
               !list->view()->viewWithTag(VIEW_TAG_LOADING);
    }, 120);
    run.hold("notice rows laid out", [&] { list->view()->layoutIfNeeded(); });
    const int rows = list->tableView()->numberOfRowsInSection(0);
    if (done && rows > 0) run.shown(std::to_string(rows) + " notices shown");
    if (done && rows == 0) run.refused("no notice stored");
    run.hold("letting go", [&] { list.reset(); });
}

inline std::string noticeFeedOf(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><information>" + items + "</information>";
}

}  // namespace hostile
