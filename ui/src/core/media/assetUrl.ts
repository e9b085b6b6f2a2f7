// The asset protocol's URL of a file: asset://localhost/ and the whole path
// percent-encoded, as the native scheme handler decodes it.
export const ASSET_ORIGIN = "asset://localhost";

export function assetUrl(path: string): string {
  return `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
}

export function isAssetUrl(url: string): boolean {
  return url.startsWith(`${ASSET_ORIGIN}/`);
}
