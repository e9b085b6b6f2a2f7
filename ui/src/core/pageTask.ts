// A pause that lets the page draw and answer input between two pieces of
// long work; a message comes back sooner than a timer, which the browser may
// hold for 4 ms or more.
export function nextPageTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
