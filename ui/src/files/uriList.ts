// The local paths of a "text/uri-list" (RFC 2483), as a file manager offers
// dropped files: the web view hands some drops over only in this form,
// without File objects.

/** The paths of the list's local file URIs, in order; comments, other schemes and other hosts are left out. */
export function fileUriPaths(list: string): string[] {
  const out: string[] = [];
  for (const raw of list.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== "file:" || (url.host !== "" && url.host !== "localhost")) continue;
    let path: string;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      continue;
    }
    // A Windows drive comes as "/C:/…".
    out.push(/^\/[A-Za-z]:\//.test(path) ? path.slice(1).replace(/\//g, "\\") : path);
  }
  return out;
}
