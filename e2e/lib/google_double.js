// The double of Google's OAuth and Calendar services (the test program
// qn_fake_google beside the program): started for a suite, programmed and
// read through its control routes.
import { clearAppSecret, startDoubleProgram } from "./double_program.js";

export async function startGoogleDouble() {
  const { first, call, stop } = await startDoubleProgram("qn_fake_google", "Google double");
  return {
    base: first.base,
    caFile: first.ca,
    /** Answers of `method` at `path` (a pattern) in turn, the last repeating: {status, json} or {status, text}. */
    program: (method, route, answers) => call("POST", "/__double/program", { method, path: route, answers }),
    requests: () => call("GET", "/__double/requests"),
    clear: () => call("POST", "/__double/clear"),
    stop,
  };
}

/**
 * Removes the calendar's sign-in (its tokens and client secret) from the
 * session's keyring, which earlier files of a run share: a token left there
 * is refreshed at the program's start and takes an answer meant for the
 * sign-in.
 */
export function forgetCalendarSignIn() {
  for (const account of ["gcal-tokens", "gcal-client-secret"]) clearAppSecret(account);
}
