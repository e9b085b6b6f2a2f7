// The command table's areas that wait on the network: the network report,
// the update checks and the calendar.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "calendar/events.h"
#include "calendar/signin.h"
#include "net/report.h"
#include "net/service_host.h"
#include "update/release_notes.h"
#include "update/update_check.h"
#include "update/update_offer.h"

namespace qn::app {

namespace {

// The calendar commands wait on the credential store and the network: they
// answer from the blocking pool, with the system's store and clock.
template <class Args, class R, class Body>
CommandSpec gcal_command(std::string_view name, Body body) {
    // The body is copied into the handler and again into each pool job, since the handler has to
    // stay usable for the next call; the arguments belong to one call and are moved.
    return task_command_later<Args, R>(name, [body](Args args, Completion<R> done) {
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args)] {
            // The context is fetched inside the pool job on each call, not at registration. The
            // body gets it first and the arguments second.
            return body(calendar::gcal_system_context(), args);
        });
    });
}

// For bodies that need only the context: the wrapper accepts the empty NoArgs and drops it, so
// these commands take the same road through the blocking pool as those with arguments.
template <class R, class Body>
CommandSpec gcal_plain_command(std::string_view name, Body body) {
    return gcal_command<NoArgs, R>(name, [body](const calendar::GcalContext& c, NoArgs) { return body(c); });
}

}  // namespace

namespace {

struct ServiceHostArgs {
    // Optional, so a call without a host stays distinct from one with an empty string; both reach
    // choose_service_host as they came.
    std::optional<std::string> host;
    static constexpr auto fields = std::tuple{arg("host", &ServiceHostArgs::host)};
};

// The get and set commands both answer in this form, so the page can read either reply with the
// same code.
base::json::Value service_host_json(const net::ServiceHostChoice& c) {
    return base::json::Value{{"host", c.host}, {"source", c.source}, {"chosen", c.chosen}, {"build", c.build}};
}

}  // namespace

void add_net_commands(CommandTable& table) {
    // net_report receives the completion itself and answers through it, so no blocking pool job is
    // wrapped around it here.
    table.add(task_command_later<NoArgs, base::json::Value>(
        "net_report", [](NoArgs, Completion<base::json::Value> done) { net::net_report(std::move(done)); }));
    // The service host a user or administrator chose (service.json).
    table.add(task_command<NoArgs>("service_host_get", []() -> base::Result<base::json::Value> {
        // Reading the choice has no error path here; the written return type makes the plain JSON
        // value a Result.
        return service_host_json(net::service_host_choice());
    }));
    table.add(task_command<ServiceHostArgs>("service_host_set", [](const ServiceHostArgs& a) -> base::Result<base::json::Value> {
        auto chosen = net::choose_service_host(a.host);
        if (!chosen) return std::unexpected(std::move(chosen.error()));
        // Answers with the choice that choose_service_host returned, so the page sees the outcome
        // and not merely the host it sent.
        return service_host_json(*chosen);
    }));
}

// The update commands wait on the network: they answer from the blocking pool.
void add_update_commands(CommandTable& table) {
    using namespace update;
    table.add(task_command_later<UpdateOfferArgs, std::optional<UpdateOffer>>(
        "update_offer", [](UpdateOfferArgs args, Completion<std::optional<UpdateOffer>> done) {
            // Only the current value is moved into the job, as the check needs nothing else from
            // the arguments. An empty optional is a successful answer, separate from an error.
            on_blocking_pool<std::optional<UpdateOffer>>(std::move(done), [current = std::move(args.current)] {
                return update_offer_check(current);
            });
        }));
    table.add(task_command_later<UpdateCheckArgs, std::optional<UpdateInfo>>(
        "update_check", [](UpdateCheckArgs args, Completion<std::optional<UpdateInfo>> done) {
            on_blocking_pool<std::optional<UpdateInfo>>(std::move(done), [current = std::move(args.current)] {
                return update_check(current);
            });
        }));
    table.add(task_command_later<ReleaseNotesArgs, std::vector<ReleaseNote>>(
        "release_notes", [](ReleaseNotesArgs args, Completion<std::vector<ReleaseNote>> done) {
            // Here the whole argument struct moves into the job, because release_notes takes it
            // entire.
            on_blocking_pool<std::vector<ReleaseNote>>(std::move(done), [args = std::move(args)] {
                return release_notes(args);
            });
        }));
}

void add_calendar_commands(CommandTable& table) {
    using namespace calendar;
    using base::json::Record;
    // Functions taking context and arguments go through gcal_command, those taking the context
    // alone through gcal_plain_command; the wrong wrapper does not compile.
    table.add(gcal_command<SetClientSecretArgs, void>("gcal_set_client_secret", gcal_set_client_secret));
    table.add(gcal_plain_command<bool>("gcal_has_client_secret", gcal_has_client_secret));
    table.add(gcal_plain_command<void>("gcal_clear_client_secret", gcal_clear_client_secret));
    table.add(gcal_plain_command<bool>("gcal_is_connected", gcal_is_connected));
    table.add(gcal_plain_command<void>("gcal_disconnect", gcal_disconnect));
    // The start comes before the poll in the device sign-in: its record is answered to the page,
    // which then makes the poll calls itself, as nothing here loops.
    table.add(gcal_command<ClientIdArgs, Record>("gcal_start_device_auth", gcal_start_device_auth));
    table.add(gcal_command<PollDeviceAuthArgs, std::string>("gcal_poll_device_auth", gcal_poll_device_auth));
    table.add(gcal_command<ListEventsArgs, std::vector<Record>>("gcal_list_events", gcal_list_events));
    // Has the same argument and answer types as gcal_start_device_auth, so the compiler would not
    // catch a mix-up of the two.
    table.add(gcal_command<ClientIdArgs, Record>("gcal_get_primary_calendar", gcal_get_primary_calendar));
    table.add(gcal_command<CreateEventArgs, Record>("gcal_create_event", gcal_create_event));
    table.add(gcal_command<UpdateEventArgs, Record>("gcal_update_event", gcal_update_event));
    table.add(gcal_command<DeleteEventArgs, void>("gcal_delete_event", gcal_delete_event));
}

}  // namespace qn::app
