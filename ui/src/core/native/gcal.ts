// Typed calls of the Google Calendar commands: the sign-in, the stored
// client secret and tokens, and the events of the primary calendar.
// Failures are not caught: the caller gets the command's error text, which
// holds "[reauth]" when the user must sign in again.
import { invoke } from "../bridge";

/** The service's device answer as it came. */
export interface GcalDeviceAuth {
  device_code?: string;
  user_code?: string;
  verification_uri?: string;
  verification_url?: string;
  interval?: number;
  expires_in?: number;
  [key: string]: unknown;
}

/** An event as the calendar service sent it; only the members the sync reads are named. */
export interface GcalEvent {
  id: string;
  summary?: string;
  status?: string;
  updated?: string;
  start?: { date?: string; dateTime?: string; timeZone?: string };
  end?: { date?: string; dateTime?: string; timeZone?: string };
  attendees?: unknown[];
  hangoutLink?: string;
  conferenceData?: unknown;
  [key: string]: unknown;
}

export const gcalApi = {
  setClientSecret: (secret: string) => invoke<null>("gcal_set_client_secret", { secret }),
  hasClientSecret: () => invoke<boolean>("gcal_has_client_secret"),
  clearClientSecret: () => invoke<null>("gcal_clear_client_secret"),
  isConnected: () => invoke<boolean>("gcal_is_connected"),
  disconnect: () => invoke<null>("gcal_disconnect"),
  startDeviceAuth: (clientId: string) => invoke<GcalDeviceAuth>("gcal_start_device_auth", { clientId }),
  pollDeviceAuth: (clientId: string, deviceCode: string) =>
    invoke<"pending" | "connected">("gcal_poll_device_auth", { clientId, deviceCode }),
  listEvents: (clientId: string, timeMin: string, timeMax: string) =>
    invoke<GcalEvent[]>("gcal_list_events", { clientId, timeMin, timeMax }),
  getPrimaryCalendar: (clientId: string) => invoke<Record<string, unknown>>("gcal_get_primary_calendar", { clientId }),
  createEvent: (clientId: string, title: string, start: string, end: string, allDay: boolean) =>
    invoke<GcalEvent>("gcal_create_event", { clientId, title, start, end, allDay }),
  updateEvent: (clientId: string, eventId: string, title: string, start: string, end: string, allDay: boolean) =>
    invoke<GcalEvent>("gcal_update_event", { clientId, eventId, title, start, end, allDay }),
  deleteEvent: (clientId: string, eventId: string) => invoke<null>("gcal_delete_event", { clientId, eventId }),
};
