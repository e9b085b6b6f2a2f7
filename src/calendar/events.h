/*
 * Declares the argument records of the calendar event calls and the calls themselves. Each record
 * defined here pairs its members with camelCase names in a static `fields` tuple, so a new member
 * needs an entry there as well. Every call takes a context, for the store, clock and service
 * bases, and a record with the client id needed if the token has to be renewed. Results are the
 * service's JSON, passed on without conversion to a type of this program.
 */
#pragma once
// The events of the user's primary Google Calendar: a thin pass-through
// that adds the bearer token and turns failures into one text.
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "calendar/context.h"
#include "calendar/signin.h"

namespace qn::calendar {

// The two bounds go into the query as the caller wrote them, so they must already be in the
// date-time form the service accepts.
struct ListEventsArgs {
    std::string client_id;
    std::string time_min;
    std::string time_max;
    static constexpr auto fields = std::tuple{base::field("clientId", &ListEventsArgs::client_id),
                                              base::field("timeMin", &ListEventsArgs::time_min),
                                              base::field("timeMax", &ListEventsArgs::time_max)};
};

// `all_day` decides how both `start` and `end` are sent: as plain dates when true, as date-times
// when false. Neither the text form nor the order of the two is checked, so the caller must keep
// them in step with the flag.
struct CreateEventArgs {
    std::string client_id;
    std::string title;
    std::string start;
    std::string end;
    bool all_day = false;
    static constexpr auto fields = std::tuple{
        base::field("clientId", &CreateEventArgs::client_id), base::field("title", &CreateEventArgs::title),
        base::field("start", &CreateEventArgs::start), base::field("end", &CreateEventArgs::end),
        base::field("allDay", &CreateEventArgs::all_day)};
};

// Carries the complete title and times, not just the changed ones: all three are sent on each
// update, so a member left empty is sent as empty text.
struct UpdateEventArgs {
    std::string client_id;
    std::string event_id;
    std::string title;
    std::string start;
    std::string end;
    bool all_day = false;
    static constexpr auto fields = std::tuple{
        base::field("clientId", &UpdateEventArgs::client_id), base::field("eventId", &UpdateEventArgs::event_id),
        base::field("title", &UpdateEventArgs::title), base::field("start", &UpdateEventArgs::start),
        base::field("end", &UpdateEventArgs::end), base::field("allDay", &UpdateEventArgs::all_day)};
};

// `event_id` is the raw id as the service gave it; encoding for the URL happens when the request
// is built.
struct DeleteEventArgs {
    std::string client_id;
    std::string event_id;
    static constexpr auto fields = std::tuple{base::field("clientId", &DeleteEventArgs::client_id),
                                              base::field("eventId", &DeleteEventArgs::event_id)};
};

// The most answer pages one listing follows.
inline constexpr int kMaxEventPages = 50;

// {"date": text} for an all-day event, else {"dateTime": text}; the text as given.
base::json::Record gcal_event_time(bool all_day, const std::string& text);

// Every page's items in order.
base::Result<std::vector<base::json::Record>> gcal_list_events(const GcalContext& context, const ListEventsArgs& args);
// Returns the description of the calendar itself, not its events.
base::Result<base::json::Record> gcal_get_primary_calendar(const GcalContext& context, const ClientIdArgs& args);
base::Result<base::json::Record> gcal_create_event(const GcalContext& context, const CreateEventArgs& args);
base::Result<base::json::Record> gcal_update_event(const GcalContext& context, const UpdateEventArgs& args);
// Succeeds as well when the service answers 410, so repeating a delete that the service reports
// that way is no error.
base::Result<void> gcal_delete_event(const GcalContext& context, const DeleteEventArgs& args);

}  // namespace qn::calendar
