// The viewer's style sheet: a dark theme, every class prefixed "qn-".
export const VIEWER_CSS = `
*{box-sizing:border-box}
body{margin:0;background:#15161a;color:#e8e8ec;font:14px/1.4 system-ui,-apple-system,'Segoe UI',Roboto,sans-serif}
.qn-root{display:flex;flex-direction:column;min-height:100vh;padding:12px 16px;gap:8px}
.qn-root.qn-full .qn-stage{position:fixed;inset:0;z-index:10;background:#000}
.qn-head{display:flex;align-items:baseline;gap:12px;flex-wrap:wrap}
.qn-head h1{font-size:18px;margin:0}
.qn-sub{color:#9a9aa5;flex:1}
.qn-chips,.qn-tools,.qn-walk{display:flex;gap:6px;flex-wrap:wrap;align-items:center}
.qn-btn{background:#2a2b31;color:inherit;border:1px solid #3a3b42;border-radius:6px;padding:4px 10px;font:inherit;cursor:pointer}
.qn-btn:hover{background:#34353c}
.qn-btn.qn-on{background:#3d5afe;border-color:#3d5afe}
.qn-btn.qn-hot{background:#f2a33c;color:#111;border-color:#f2a33c}
.qn-swatch{width:22px;height:22px;padding:0}
.qn-main{display:flex;gap:12px;flex:1;min-height:0}
.qn-left{flex:1;display:flex;flex-direction:column;gap:8px;min-width:0}
.qn-stage{flex:1;display:flex;flex-direction:column;align-items:center;justify-content:center;background:#0c0c0e;border-radius:8px;min-height:320px;position:relative;overflow:hidden}
.qn-box{position:relative;max-width:100%;max-height:78vh;width:100%;touch-action:none}
.qn-media{display:block;width:100%;height:100%;object-fit:contain}
.qn-draw{position:absolute;inset:0;width:100%;height:100%;pointer-events:none}
.qn-dot{position:absolute;width:14px;height:14px;margin:-7px 0 0 -7px;border-radius:50%;background:#ffd54d;box-shadow:0 0 0 2px #0008;pointer-events:none}
.qn-dot[data-down="1"]{background:#ff4d4d;transform:scale(1.3)}
.qn-float{position:absolute;z-index:3;min-width:180px}
.qn-pick{max-width:460px;text-align:center;padding:24px}
.qn-pick input{display:none}
.qn-warn{background:#4a3410;color:#ffd9a0;padding:6px 10px;border-radius:6px;margin:6px}
.qn-side{width:340px;overflow:auto;max-height:86vh}
.qn-side h2{font-size:15px;margin:0 0 8px}
.qn-card{background:#1f2025;border:1px solid #2c2d33;border-radius:8px;padding:8px;margin-bottom:8px;cursor:pointer}
.qn-card.qn-sel{border-color:#f2a33c}
.qn-card.qn-lit{background:#262a36}
.qn-card .qn-btn{margin:6px 6px 0 0}
.qn-note-text a{color:#8fb4ff}
.qn-author,.qn-hint,.qn-empty{color:#9a9aa5}
.qn-reply{margin-top:4px;padding-left:8px;border-left:2px solid #3a3b42}
.qn-look{display:flex;gap:6px;flex-wrap:wrap;margin-top:6px}
.qn-look figure{margin:0;width:48%}
.qn-look img{width:100%;border-radius:4px}
.qn-form{display:flex;flex-direction:column;gap:4px;margin-top:6px}
.qn-form textarea,.qn-name,.qn-form input{background:#111216;color:inherit;border:1px solid #3a3b42;border-radius:6px;padding:4px 6px;font:inherit}
.qn-toast{position:fixed;bottom:16px;left:50%;transform:translateX(-50%);background:#2f7d4f;color:#fff;padding:8px 14px;border-radius:8px;display:none}
.qn-toast[data-shown]{display:block}
.qn-foot{color:#6d6d78;font-size:12px}
.qn-hint-box{display:flex;gap:8px;align-items:center;background:#1f2a3d;border-radius:6px;padding:6px 10px}
.qn-hint-box[hidden],.qn-lookbar[hidden],.qn-line[hidden],.qn-line-tip[hidden]{display:none}
.qn-look-over{position:absolute;inset:0;width:100%;height:100%;object-fit:contain;pointer-events:none}
.qn-lookbar{display:flex;gap:6px;align-items:center}
.qn-line{position:relative;height:22px;background:#1f2025;border-radius:4px;cursor:pointer;touch-action:none}
.qn-mark{position:absolute;top:3px;width:4px;height:16px;margin-left:-2px;background:#f2a33c;border-radius:2px;pointer-events:none}
.qn-mark.qn-done{background:#4dd07a}
.qn-playhead{position:absolute;top:0;bottom:0;width:2px;margin-left:-1px;background:#fff;pointer-events:none}
.qn-line-tip{position:absolute;bottom:26px;transform:translateX(-50%);background:#000c;padding:2px 6px;border-radius:4px;white-space:nowrap;pointer-events:none}
.qn-vol{display:inline-flex;gap:4px;align-items:center;color:#9a9aa5}
[data-own-sel] path,[data-own-sel] text{stroke-dasharray:6 4}
.qn-grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:12px;width:100%;padding:12px;align-self:stretch}
.qn-tile{margin:0;cursor:pointer;background:#1f2025;border-radius:6px;padding:6px}
.qn-tile img{width:100%;aspect-ratio:4/3;object-fit:contain;background:#0c0c0e}
.qn-work-head{font-size:13px;margin:10px 0 6px;cursor:pointer;color:#c9c9d2}
.qn-work-head.qn-on{color:#fff}
.qn-fsbar{position:absolute;top:8px;left:50%;transform:translateX(-50%);z-index:4;display:flex;gap:6px;align-items:center;background:#000b;padding:6px 10px;border-radius:8px}
`;
