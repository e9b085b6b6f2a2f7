// The three.js side of the viewer: renderer, camera, lights, grid, models
// and the axis cross, drawn only when something changed.
import {
  AmbientLight,
  Box3,
  CanvasTexture,
  Color,
  DirectionalLight,
  Group,
  GridHelper,
  HemisphereLight,
  Line,
  BufferGeometry,
  LineBasicMaterial,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  Object3D,
  OrthographicCamera,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Sprite,
  SpriteMaterial,
  Vector3,
  WebGLRenderer,
  type Material,
} from "three";
import { cameraPosition, drag, FAR, fitBounds, FOV_DEG, NEAR, startOrbit, wheel, type NavAction, type Orbit } from "./camera";

export interface ViewSettings {
  fill: "solid" | "textured";
  wire: "off" | "over" | "only";
  bg: "dark" | "mid" | "light";
  grid: boolean;
  light: boolean;
}

export const BACKGROUNDS = { dark: 0x1b1b1e, mid: 0x6b6d73, light: 0xe9e9ec } as const;
export const CLAY = 0xb9b2a8;
const AXIS_PX = 88;
const AXIS_GAP = 10;

/** One model as the viewer places it. */
export interface Placed {
  key: string;
  object: Object3D;
  scale: number;
  rot: [number, number, number];
  pos: [number, number, number];
  /** The model's display up axis is Z: stand it up. */
  zUp: boolean;
}

const clay = new MeshStandardMaterial({ color: CLAY, roughness: 0.85, metalness: 0 });
// "only" keeps each mesh for its wire child but draws no fill.
const noFill = new MeshBasicMaterial({ visible: false });
const wireMaterial = new MeshBasicMaterial({ color: 0x8fa6c8, wireframe: true, transparent: true, opacity: 0.55 });

function label(text: string, color: string): Sprite {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 64;
  const g = canvas.getContext("2d");
  if (g) {
    g.fillStyle = color;
    g.font = "bold 44px sans-serif";
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.fillText(text, 32, 34);
  }
  const sprite = new Sprite(new SpriteMaterial({ map: new CanvasTexture(canvas), depthTest: false }));
  sprite.scale.set(0.45, 0.45, 1);
  return sprite;
}

function axisCross(): Scene {
  const scene = new Scene();
  // Blender's names: X along +X, Z up (three's +Y), Y into the screen's depth (three's −Z).
  const axes: [Vector3, string, string][] = [
    [new Vector3(1, 0, 0), "#e2545c", "X"],
    [new Vector3(0, 1, 0), "#4a8ede", "Z"],
    [new Vector3(0, 0, -1), "#7dbd4a", "Y"],
  ];
  for (const [dir, color, name] of axes) {
    const line = new Line(new BufferGeometry().setFromPoints([new Vector3(), dir.clone().multiplyScalar(0.8)]), new LineBasicMaterial({ color }));
    scene.add(line);
    const tag = label(name, color);
    tag.position.copy(dir);
    scene.add(tag);
  }
  return scene;
}

export class ViewerCore {
  readonly renderer: WebGLRenderer;
  readonly camera = new PerspectiveCamera(FOV_DEG, 1, NEAR, FAR);
  readonly scene = new Scene();
  orbit: Orbit = startOrbit();
  frames = 0;
  onOrbit: ((o: Orbit) => void) | null = null;
  onFrame: (() => void) | null = null;
  private readonly models = new Group();
  private readonly grid = new GridHelper(20, 20, 0x4a4d55, 0x33353c);
  private readonly hemi = new HemisphereLight(0xffffff, 0x30323a, 1.05);
  private readonly key = new DirectionalLight(0xffffff, 1.5);
  private readonly rim = new DirectionalLight(0xa9c4ff, 0.55);
  private readonly axisScene = axisCross();
  private readonly axisCamera = new OrthographicCamera(-1.3, 1.3, 1.3, -1.3, 0.1, 10);
  private placed: Placed[] = [];
  private view: ViewSettings = { fill: "solid", wire: "off", bg: "dark", grid: true, light: true };
  private pending = 0;
  private width = 1;
  private height = 1;

  constructor(canvas: HTMLCanvasElement) {
    this.renderer = new WebGLRenderer({ canvas, antialias: true, alpha: false, powerPreference: "high-performance" });
    this.renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    this.renderer.outputColorSpace = SRGBColorSpace;
    this.renderer.autoClear = false;
    this.key.position.set(3, 6, 4);
    this.rim.position.set(-4, 2, -5);
    const gridMaterial = this.grid.material as Material;
    gridMaterial.transparent = true;
    gridMaterial.opacity = 0.65;
    this.scene.add(this.hemi, this.key, this.rim, this.grid, this.models, new AmbientLight(0xffffff, 0));
    this.applyView(this.view);
  }

  /** Asks for one frame; changes in one turn share it. */
  invalidate(): void {
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.draw();
    });
  }

  resize(width: number, height: number): void {
    this.width = Math.max(1, width);
    this.height = Math.max(1, height);
    this.renderer.setSize(this.width, this.height, false);
    this.camera.aspect = this.width / this.height;
    this.camera.updateProjectionMatrix();
    this.invalidate();
  }

  applyView(view: ViewSettings): void {
    this.view = view;
    this.scene.background = new Color(BACKGROUNDS[view.bg] ?? BACKGROUNDS.dark);
    this.grid.visible = view.grid;
    this.hemi.intensity = view.light ? 1.05 : 0.35;
    this.key.intensity = view.light ? 1.5 : 0;
    this.rim.intensity = view.light ? 0.55 : 0;
    for (const p of this.placed) this.dress(p.object);
    this.invalidate();
  }

  setModels(list: Placed[]): void {
    for (const child of [...this.models.children]) this.models.remove(child);
    this.placed = list;
    for (const p of list) {
      const holder = new Group();
      holder.scale.setScalar(p.scale);
      holder.rotation.set((p.zUp ? -Math.PI / 2 : 0) + p.rot[0], p.rot[1], p.rot[2], "XYZ");
      holder.position.set(...p.pos);
      this.dress(p.object);
      holder.add(p.object);
      this.models.add(holder);
    }
    this.invalidate();
  }

  /** Puts the fill and wireframe of the settings on every mesh of a model. */
  private dress(root: Object3D): void {
    const meshes: Mesh[] = [];
    root.traverse((o) => {
      if ((o as Mesh).isMesh && !o.userData.qnWire) meshes.push(o as Mesh);
    });
    for (const mesh of meshes) {
      if (!mesh.userData.qnOwn) mesh.userData.qnOwn = mesh.material;
      const fill = this.view.fill === "solid" ? clay : (mesh.userData.qnOwn as Material);
      mesh.material = this.view.wire === "only" ? noFill : fill;
      let wire = mesh.children.find((c) => c.userData.qnWire) as Mesh | undefined;
      if (!wire) {
        wire = new Mesh(mesh.geometry, wireMaterial);
        wire.userData.qnWire = true;
        mesh.add(wire);
      }
      wire.visible = this.view.wire !== "off";
    }
  }

  setOrbit(o: Orbit, quiet = false): void {
    this.orbit = o;
    if (!quiet) this.onOrbit?.(o);
    this.invalidate();
  }

  act(action: NavAction, dx: number, dy: number): void {
    this.setOrbit(drag(this.orbit, action, dx, dy));
  }

  wheel(deltaY: number): void {
    this.setOrbit(wheel(this.orbit, deltaY));
  }

  /** Frames all drawn models; answers false when there is nothing to frame. */
  fit(): boolean {
    this.models.updateMatrixWorld(true);
    const box = new Box3().setFromObject(this.models);
    if (box.isEmpty()) return false;
    const f = fitBounds({ min: [box.min.x, box.min.y, box.min.z], max: [box.max.x, box.max.y, box.max.z] });
    this.grid.position.y = f.gridY;
    this.grid.scale.setScalar(f.gridScale);
    this.setOrbit(f.orbit);
    return true;
  }

  private draw(): void {
    const [x, y, z] = cameraPosition(this.orbit);
    this.camera.position.set(x, y, z);
    this.camera.lookAt(this.orbit.tx, this.orbit.ty, this.orbit.tz);
    const r = this.renderer;
    r.setScissorTest(false);
    r.setViewport(0, 0, this.width, this.height);
    r.clear();
    r.render(this.scene, this.camera);
    // The cross turns with the camera, seen from the same direction.
    const dir = new Vector3(x - this.orbit.tx, y - this.orbit.ty, z - this.orbit.tz).normalize().multiplyScalar(4);
    this.axisCamera.position.copy(dir);
    this.axisCamera.lookAt(0, 0, 0);
    r.setViewport(this.width - AXIS_PX - AXIS_GAP, this.height - AXIS_PX - AXIS_GAP, AXIS_PX, AXIS_PX);
    r.setScissor(this.width - AXIS_PX - AXIS_GAP, this.height - AXIS_PX - AXIS_GAP, AXIS_PX, AXIS_PX);
    r.setScissorTest(true);
    r.clearDepth();
    r.render(this.axisScene, this.axisCamera);
    r.setScissorTest(false);
    this.frames += 1;
    this.onFrame?.();
  }

  dispose(): void {
    if (this.pending) cancelAnimationFrame(this.pending);
    for (const child of [...this.models.children]) this.models.remove(child);
    this.renderer.dispose();
  }
}
