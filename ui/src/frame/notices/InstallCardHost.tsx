// The installation card on the main screen, fed by the page's downloads of
// models and programs, wherever they were started (the wizard, the settings,
// the chat).
import { useEffect, useState } from "react";
import { canRetry, downloads, dropDownload, onDownloads, retryDownload } from "../../core/downloads";
import { InstallCard } from "./JobCards";

export function InstallCardHost() {
  const [items, setItems] = useState(downloads);
  useEffect(() => onDownloads(() => setItems(downloads())), []);
  return <InstallCard items={items} onRemove={dropDownload} onRetry={(id) => void retryDownload(id)} canRetry={canRetry} />;
}
