// The particles as spheres drawn by ray casting in the fragment shader: one square of two
// triangles a particle, all in one instanced draw call, so that a large cluster costs no more
// vertices than it has particles and every sphere has a true round outline and depth.
import { InstancedBufferAttribute, InstancedBufferGeometry, BufferAttribute, Mesh, ShaderMaterial, Vector3 } from 'three';

const vertexShader = /* glsl */ `
uniform float radius;
attribute vec3 centre;
attribute vec3 colour;
varying vec3 viewPosition;
varying vec3 viewCentre;
varying vec3 surfaceColour;

void main() {
  vec3 c = (modelViewMatrix * vec4(centre, 1.0)).xyz;
  float d = length(c);
  surfaceColour = colour;
  viewCentre = c;
  if (d <= radius * 1.001) {  // the eye is inside the sphere: nothing to draw
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }
  // A square across the line of sight through the centre, as wide as the cone of rays that
  // touch the sphere is there.
  vec3 w = c / d;
  vec3 u = normalize(cross(w, abs(w.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
  vec3 v = cross(u, w);
  float half_width = radius * d / sqrt(d * d - radius * radius);
  viewPosition = c + (position.x * u + position.y * v) * half_width;
  gl_Position = projectionMatrix * vec4(viewPosition, 1.0);
}
`;

const fragmentShader = /* glsl */ `
uniform float radius;
uniform mat4 projectionMatrix;
uniform vec3 lightPosition;  // in view space
uniform float ambient;
uniform float diffuse;
varying vec3 viewPosition;
varying vec3 viewCentre;
varying vec3 surfaceColour;

void main() {
  vec3 ray = normalize(viewPosition);
  float b = dot(ray, viewCentre);
  float discriminant = b * b - (dot(viewCentre, viewCentre) - radius * radius);
  if (discriminant < 0.0) discard;
  vec3 hit = ray * (b - sqrt(discriminant));
  vec3 normal = (hit - viewCentre) / radius;
  float lit = ambient + diffuse * max(dot(normal, normalize(lightPosition - hit)), 0.0);
  vec4 clip = projectionMatrix * vec4(hit, 1.0);
  gl_FragDepth = clamp(0.5 * clip.z / clip.w + 0.5, 0.0, 1.0);
  gl_FragColor = vec4(min(surfaceColour * lit, 1.0), 1.0);
}
`;

// centres: three floats a particle, in the page's coordinates.
export function makeSpheres(centres, radius) {
  const count = centres.length / 3;
  const geometry = new InstancedBufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array([-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0]), 3));
  geometry.setIndex([0, 1, 2, 0, 2, 3]);
  geometry.setAttribute('centre', new InstancedBufferAttribute(centres, 3));
  const colours = new InstancedBufferAttribute(new Float32Array(Math.max(count, 1) * 3), 3);
  geometry.setAttribute('colour', colours);
  geometry.instanceCount = count;
  const material = new ShaderMaterial({
    uniforms: {
      radius: { value: radius },
      lightPosition: { value: new Vector3() },
      ambient: { value: 0.45 },
      diffuse: { value: 0.65 },
    },
    vertexShader,
    fragmentShader,
  });
  const mesh = new Mesh(geometry, material);
  mesh.frustumCulled = false;
  return {
    mesh,
    // colours: three floats a particle, from 0 to 1 as shown.
    setColours(values) {
      colours.array.set(values);
      colours.needsUpdate = true;
    },
    setShown(k) {
      geometry.instanceCount = k;
    },
    shown: () => geometry.instanceCount,
    // The light, given in the page's coordinates, as the camera sees it now.
    placeLight(position, camera) {
      material.uniforms.lightPosition.value.copy(position).applyMatrix4(camera.matrixWorldInverse);
    },
  };
}
