// Puts back the time zone a test file found. An unset TZ must stay unset:
// assigning undefined stores the text "undefined", and the later files that
// share the worker process would run in that zone.
export function restoreTimeZone(saved: string | undefined): void {
  if (saved === undefined) delete process.env.TZ;
  else process.env.TZ = saved;
}
