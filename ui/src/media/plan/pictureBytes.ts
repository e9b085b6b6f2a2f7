// The RGBA bytes of a picture the page holds, for the GPU export. A 2D
// canvas stores premultiplied colour, so a semi-transparent still read back
// through one loses precision (and its colour where it is transparent);
// this web view uploads an image element to WebGL with its file's straight
// colours, so decoded pictures are read back through a texture instead.

/**
 * The picture's bytes as uploaded to a texture, or null when WebGL cannot
 * read it. The context is let go at once: a context kept beside the
 * engine's would hold one of the few this web view allows.
 */
function textureRgba(p: TexImageSource, w: number, h: number): Uint8Array<ArrayBuffer> | null {
  const gl = document.createElement("canvas").getContext("webgl2", { premultipliedAlpha: false, antialias: false, depth: false });
  if (!gl) return null;
  try {
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
    const tex = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, p);
    gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
    const out = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return gl.getError() === gl.NO_ERROR ? out : null;
  } finally {
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
}

/** Through a 2D canvas: exact for opaque pictures and for canvases the page drew. */
function canvasRgba(p: HTMLCanvasElement | CanvasImageSource, w: number, h: number): Uint8Array<ArrayBuffer> | null {
  let c = p as HTMLCanvasElement;
  if (!(typeof HTMLCanvasElement !== "undefined" && p instanceof HTMLCanvasElement)) {
    c = Object.assign(document.createElement("canvas"), { width: w, height: h });
    c.getContext("2d")?.drawImage(p, 0, 0);
  }
  const ctx = c.getContext("2d");
  if (!ctx) return null;
  const data = ctx.getImageData(0, 0, c.width, c.height).data;
  return new Uint8Array(data.buffer.slice(0)) as Uint8Array<ArrayBuffer>;
}

export interface SizedPicture {
  width: number;
  height: number;
  naturalWidth?: number;
  naturalHeight?: number;
}

/** A picture's pixel size (an image element's natural one). */
export function pictureSize(p: SizedPicture): [number, number] {
  return [p.naturalWidth || p.width || 0, p.naturalHeight || p.height || 0];
}

/** The RGBA bytes of a canvas, an image element or a decoded bitmap. */
export function pictureRgba(p: HTMLCanvasElement | HTMLImageElement | ImageBitmap): Uint8Array<ArrayBuffer> | null {
  const [w, h] = pictureSize(p);
  if (!(w > 0 && h > 0)) return null;
  if (typeof HTMLImageElement !== "undefined" && p instanceof HTMLImageElement) return textureRgba(p, w, h) ?? canvasRgba(p, w, h);
  return canvasRgba(p, w, h);
}
