#pragma once
// The maker's support routes on a FakeService, as a small service of its
// own: requests and replies make tickets and messages, the inbox lists them
// (with any raw items a test adds), reactions, deletion and closing change
// them, the e-mail removal answers ok, and attachments are served by id with
// the misbehaviour of a FileRoute. Every body must carry a known account key
// (404 otherwise). Answers scripted per route go ahead of all this, one per
// request, for statuses, Retry-After headers and odd bodies.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kSupportSendPath = "/v1/support";
inline constexpr const char* kSupportReplyPath = "/v1/support/reply";
inline constexpr const char* kSupportInboxPath = "/v1/support/inbox";
inline constexpr const char* kSupportReactPath = "/v1/support/react";
inline constexpr const char* kSupportDeletePath = "/v1/support/delete";
inline constexpr const char* kSupportClosePath = "/v1/support/close";
inline constexpr const char* kAccountEmailDeletePath = "/v1/account/email/delete";
inline constexpr const char* kSupportAttachmentPath = "/v1/support/attachment";

class FakeSupport {
public:
    // Called with every request that reached a support route, before it is answered.
    using Seen = std::function<void(const Received&)>;
    // An attachment's file by the id the request named (a JSON integer as its digits); none: 410.
    using Files = std::function<std::optional<FileRoute>(const std::string& id)>;
    // Raw inbox elements (a JSON array text) listed after the double's own messages.
    using Items = std::function<std::string()>;

    explicit FakeSupport(FakeService& service, Seen seen = {});
    FakeSupport(const FakeSupport&) = delete;
    FakeSupport& operator=(const FakeSupport&) = delete;

    // The one key the double knows; none: any key that is not blank.
    void accept_key(std::optional<std::string> key);
    // Answered to the next requests of `path`, one each, before its own behaviour.
    void script(const std::string& path, std::vector<Answer> answers);
    void put_file(const std::string& id, FileRoute file);
    void files_from(Files files);
    void items_from(Items items);
    // A message of the support side in a ticket; answers its id.
    std::int64_t add_support_message(std::int64_t ticket_id, const std::string& text);

    // The request bodies of one route, in arrival order.
    std::vector<std::string> bodies(const std::string& path) const;

    struct Message {
        std::int64_t ticket_id = 0;
        std::int64_t id = 0;
        std::string author;
        std::string text;
        std::int64_t at = 0;
        std::string status = "open";
        bool deleted = false;
        std::optional<std::string> user_reaction;
        std::optional<std::string> support_reaction;
    };
    std::vector<Message> messages() const;

private:
    void route(const std::string& path, std::function<void(const Received&, httplib::Response&)> own);

    FakeService& service_;
    Seen seen_;
    mutable std::mutex mutex_;
    std::optional<std::string> key_;
    std::map<std::string, std::deque<Answer>> scripted_;
    std::map<std::string, std::shared_ptr<const FileRoute>> files_;
    Files files_from_;
    Items items_from_;
    std::vector<Message> messages_;
    std::int64_t next_ticket_ = 1001;
    std::int64_t next_message_ = 5001;
};

}  // namespace qn::fakes
