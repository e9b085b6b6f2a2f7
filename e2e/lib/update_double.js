// The update routes of the maker's service on loopback HTTPS for the
// updater's end-to-end test: the self-updater's manifest, the program's own
// manifest, the release notes and the package, with a certificate and a
// minisign key made for the run.
import { execFileSync } from "node:child_process";
import https from "node:https";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

export async function startUpdateDouble() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "qn-update-double-"));
  const key = path.join(dir, "tls.key");
  const cert = path.join(dir, "tls.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"], { stdio: "ignore" });
  execFileSync("minisign", ["-G", "-W", "-p", path.join(dir, "sign.pub"), "-s", path.join(dir, "sign.key")], { stdio: "ignore" });

  const state = {
    package: Buffer.alloc(0),
    signature: "",
    slow: false,
    packageRequests: [],
    sentBytes: 0,
    // Items the release-notes route answers instead of its echo; `down` drops every connection.
    releaseNotes: null,
    notesRequests: 0,
    down: false,
    // The versions both manifests name; a status other than 200 for the updater's.
    offerVersion: "99.0.0",
    offerStatus: 200,
    updateVersion: "99.0.0",
    // Further routes by path: (req, res) => void.
    routes: new Map(),
  };
  const sign = (bytes) => {
    const file = path.join(dir, "pkg");
    writeFileSync(file, bytes);
    execFileSync("minisign", ["-S", "-s", path.join(dir, "sign.key"), "-m", file, "-x", `${file}.minisig`, "-t", "e2e"], { stdio: "ignore" });
    return readFileSync(`${file}.minisig`).toString("base64");
  };

  let base = "";
  const json = (res, status, body) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(body));
  };
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    const url = new URL(req.url, "https://localhost");
    if (url.pathname === "/v1/release-notes") state.notesRequests += 1;
    if (state.down) return req.socket.destroy();
    const extra = state.routes.get(url.pathname);
    if (extra) return extra(req, res);
    if (url.pathname.startsWith("/v1/updater/linux/x86_64/")) {
      if (state.offerStatus !== 200) {
        res.writeHead(state.offerStatus);
        return res.end();
      }
      return json(res, 200, {
        version: state.offerVersion,
        notes: "Новая версия",
        platforms: { "linux-x86_64": { signature: state.signature, url: `${base}/pkg/qn-veduzade` } },
      });
    }
    if (url.pathname === "/v1/update") return json(res, 200, { version: state.updateVersion, url: `${base}/pkg/qn.deb`, notes: state.updateNotes ?? "n" });
    if (url.pathname === "/v1/release-notes") {
      if (state.releaseNotes) return json(res, 200, { items: state.releaseNotes });
      return json(res, 200, { items: [{ version: url.searchParams.get("to"), notes: url.search, notes_en: "", released_at: 1 }] });
    }
    if (url.pathname === "/pkg/qn-veduzade") {
      state.packageRequests.push({ range: req.headers.range ?? null });
      const bytes = state.package;
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
      if (!state.slow) return res.end(bytes);
      let at = 0;
      const timer = setInterval(() => {
        if (at >= bytes.length || res.destroyed) return clearInterval(timer);
        const piece = bytes.subarray(at, at + 1024);
        at += piece.length;
        state.sentBytes = at;
        res.write(piece);
      }, 200);
      res.on("close", () => clearInterval(timer));
      return undefined;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const host = `localhost:${server.address().port}`;
  base = `https://${host}`;
  return {
    state,
    host,
    base,
    caFile: cert,
    publicKey: readFileSync(path.join(dir, "sign.pub")).toString("base64"),
    /** Serves `bytes` with a signature of `signedBytes` (the same unless a test tampers). */
    offer(bytes, signedBytes = bytes) {
      state.package = Buffer.from(bytes);
      state.signature = sign(signedBytes);
    },
    async stop() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
