#include "shell/page_identity.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

const std::string OWN = "https://app.tolvane.test/";
const std::string FOREIGN = "https://elsewhere.test/";

const ApplicationConfig& config()
{
    static const ApplicationConfig value = *build_application_config(OWN);
    return value;
}

TEST(PageIdentity, ACallIsJudgedByTheCommittedDocumentThatSentIt)
{
    PageIdentity identity;
    EXPECT_FALSE(identity.sender_address("")) << "nothing committed yet";
    const std::string foreign_token = identity.begin_load();
    EXPECT_FALSE(identity.sender_address(foreign_token)) << "a provisional document cannot call";
    identity.commit(FOREIGN);
    EXPECT_EQ(identity.sender_address(foreign_token), FOREIGN);

    // The webview reports the address of a navigation the program starts
    // before the load itself starts: no document moves to another origin.
    identity.moved_within_document(OWN + "overlay/");
    EXPECT_EQ(identity.sender_address(foreign_token), FOREIGN);

    // The program navigates the window to the front end: until the new
    // document commits, the old foreign document still speaks with its
    // token, and is judged by its own address.
    const std::string own_token = identity.begin_load();
    identity.moved_within_document(OWN); // the webview already shows the pending address
    EXPECT_EQ(identity.sender_address(foreign_token), FOREIGN);
    EXPECT_FALSE(identity.sender_address(own_token));

    identity.commit(OWN);
    EXPECT_EQ(identity.sender_address(own_token), OWN);
    EXPECT_FALSE(identity.sender_address(foreign_token)) << "an earlier document";
    EXPECT_FALSE(identity.sender_address("")) << "no token";

    // The committed document moves within itself (history API).
    identity.moved_within_document(OWN + "settings#a");
    EXPECT_EQ(identity.sender_address(own_token), OWN + "settings#a");
}

TEST(PageIdentity, EventsReachOnlyDocumentsAllowedToListen)
{
    const ApplicationConfig& app = config();
    const struct {
        const char* address;
        const char* label;
        bool receives;
    } cases[] = {
        { "https://app.tolvane.test/", "main", true },
        { "https://app.tolvane.test/overlay/", "overlay", true },
        { "https://elsewhere.test/", "main", false },
        { "https://app.tolvane.test.evil.test/", "main", false },
        { "http://app.tolvane.test/", "main", false },
        { "https://app.tolvane.test/", "someone-else", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " in " + c.label);
        PageIdentity identity;
        EXPECT_EQ(identity.event_for(app, c.label), Delivery::Drop) << "nothing committed";
        identity.begin_load();
        identity.commit(c.address);
        EXPECT_EQ(identity.event_for(app, c.label), c.receives ? Delivery::Send : Delivery::Drop);
    }
}

// Answers and events while the window's document changes, for a toolkit whose
// answers are bound to the asking document (WebKit) and for one that posts
// them to whichever document is current and learns of a new document only
// when it announces itself (WebView2).
TEST(PageIdentity, AnswersReachOnlyTheDocumentThatAsked)
{
    const ApplicationConfig& app = config();
    using A = PageIdentity::Answers;
    for (const A answers : { A::BoundToSender, A::ToCurrentDocument }) {
        const bool bound = answers == A::BoundToSender;
        SCOPED_TRACE(bound ? "bound to the sender" : "to the current document");
        PageIdentity identity(answers);
        EXPECT_EQ(identity.answer_for(""), Delivery::Drop) << "nothing committed";
        identity.commit("doc-1", OWN);
        EXPECT_EQ(identity.answer_for("doc-1"), Delivery::Send);
        EXPECT_EQ(identity.answer_for("doc-0"), Delivery::Drop);

        // A navigation starts: the asking document may still be there.
        identity.begin_load();
        EXPECT_EQ(identity.answer_for("doc-1"), bound ? Delivery::Send : Delivery::Hold);
        EXPECT_EQ(identity.event_for(app, "main"), bound ? Delivery::Send : Delivery::Drop);
        EXPECT_EQ(identity.sender_address("doc-1"), OWN) << "the old document still speaks as itself";

        // It speaks after the navigation started: still there (a cancelled
        // navigation), so it hears its answers again.
        identity.confirm("doc-0");
        EXPECT_EQ(identity.answer_for("doc-1"), bound ? Delivery::Send : Delivery::Hold) << "not by another key";
        identity.confirm("doc-1");
        EXPECT_EQ(identity.answer_for("doc-1"), Delivery::Send);
        identity.begin_load();

        // The next document is there: nothing for the one before reaches it.
        identity.commit("doc-2", FOREIGN);
        EXPECT_EQ(identity.answer_for("doc-1"), Delivery::Drop);
        EXPECT_EQ(identity.answer_for("doc-2"), Delivery::Send);
        EXPECT_FALSE(identity.sender_address("doc-1"));
        EXPECT_EQ(identity.event_for(app, "main"), Delivery::Drop) << "a foreign document hears no event";
    }
}

} // namespace
} // namespace tolvane
