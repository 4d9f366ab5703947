/*
 * Gives the GL numbers names that C++ code can use without including a GL header. The constants
 * are plain unsigned values with no type per group, so the compiler does not notice a value from
 * the wrong group. Values are distinct within a group but can repeat across groups: ZERO equals
 * POINTS, and ONE equals LINES. Being constexpr at namespace scope, they have internal linkage, so
 * many source files can include them without duplicate definitions.
 */
#pragma once

// OpenGL enumeration values used by the host's state and geometry classes.
// They live in koru::gl (without the GL_ prefix) so that they never clash with
// the macros of the system OpenGL headers.

namespace koru::gl {

// Primitive modes.
constexpr unsigned POINTS = 0x0000;
constexpr unsigned LINES = 0x0001;
// Unlike LINE_STRIP, a loop also joins the last vertex to the first: 4 vertices give 4 segments
// instead of 3.
constexpr unsigned LINE_LOOP = 0x0002;
constexpr unsigned LINE_STRIP = 0x0003;
constexpr unsigned TRIANGLES = 0x0004;
// Strips and fans share vertices between neighbours, so n vertices give n - 2 triangles: 5
// vertices give 3, where TRIANGLES would need 9.
constexpr unsigned TRIANGLE_STRIP = 0x0005;
constexpr unsigned TRIANGLE_FAN = 0x0006;
constexpr unsigned QUADS = 0x0007;
// Each quad after the first adds two vertices, so 6 vertices give 2 quads.
constexpr unsigned QUAD_STRIP = 0x0008;
constexpr unsigned POLYGON = 0x0009;

// Capabilities (StateSet modes).
constexpr unsigned CULL_FACE = 0x0B44;
constexpr unsigned LIGHTING = 0x0B50;
constexpr unsigned COLOR_MATERIAL = 0x0B57;
constexpr unsigned FOG = 0x0B60;
constexpr unsigned DEPTH_TEST = 0x0B71;
constexpr unsigned NORMALIZE = 0x0BA1;
constexpr unsigned ALPHA_TEST = 0x0BC0;
constexpr unsigned BLEND = 0x0BE2;
constexpr unsigned TEXTURE_1D = 0x0DE0;
constexpr unsigned TEXTURE_2D = 0x0DE1;
constexpr unsigned TEXTURE_GEN_S = 0x0C60;
constexpr unsigned TEXTURE_GEN_T = 0x0C61;
constexpr unsigned TEXTURE_GEN_R = 0x0C62;
constexpr unsigned TEXTURE_GEN_Q = 0x0C63;
constexpr unsigned RESCALE_NORMAL = 0x803A;
// Further lights follow consecutively: light i is LIGHT0 + i.
constexpr unsigned LIGHT0 = 0x4000;

// Faces.
constexpr unsigned FRONT = 0x0404;
constexpr unsigned BACK = 0x0405;
// A value of its own, not a bit mask: FRONT | BACK gives 0x0405, which is just BACK.
constexpr unsigned FRONT_AND_BACK = 0x0408;

// Data types.
constexpr unsigned BYTE = 0x1400;
constexpr unsigned UNSIGNED_BYTE = 0x1401;
constexpr unsigned SHORT = 0x1402;
constexpr unsigned UNSIGNED_SHORT = 0x1403;
constexpr unsigned INT = 0x1404;
constexpr unsigned UNSIGNED_INT = 0x1405;
constexpr unsigned FLOAT = 0x1406;
constexpr unsigned DOUBLE = 0x140A;
constexpr unsigned HALF_FLOAT = 0x140B;

// Pixel formats.
constexpr unsigned RED = 0x1903;
constexpr unsigned ALPHA = 0x1906;
constexpr unsigned RGB = 0x1907;
constexpr unsigned RGBA = 0x1908;
constexpr unsigned LUMINANCE = 0x1909;
constexpr unsigned LUMINANCE_ALPHA = 0x190A;
constexpr unsigned BGR = 0x80E0;
constexpr unsigned BGRA = 0x80E1;
constexpr unsigned RG = 0x8227;

// Texture wrap and filter values.
constexpr unsigned CLAMP = 0x2900;
constexpr unsigned REPEAT = 0x2901;
constexpr unsigned CLAMP_TO_BORDER = 0x812D;
constexpr unsigned CLAMP_TO_EDGE = 0x812F;
constexpr unsigned MIRRORED_REPEAT = 0x8370;
constexpr unsigned NEAREST = 0x2600;
constexpr unsigned LINEAR = 0x2601;
// In the four mipmap filters the first word is the filter within a level and the last the one
// between levels. They apply to minification only.
constexpr unsigned NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr unsigned LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr unsigned NEAREST_MIPMAP_LINEAR = 0x2702;
constexpr unsigned LINEAR_MIPMAP_LINEAR = 0x2703;

// Blend factors.
constexpr unsigned ZERO = 0;
constexpr unsigned ONE = 1;
constexpr unsigned SRC_COLOR = 0x0300;
constexpr unsigned ONE_MINUS_SRC_COLOR = 0x0301;
constexpr unsigned SRC_ALPHA = 0x0302;
constexpr unsigned ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr unsigned DST_ALPHA = 0x0304;
constexpr unsigned ONE_MINUS_DST_ALPHA = 0x0305;
constexpr unsigned DST_COLOR = 0x0306;
constexpr unsigned ONE_MINUS_DST_COLOR = 0x0307;
constexpr unsigned SRC_ALPHA_SATURATE = 0x0308;
// The constant factors lie outside the 0x0300 run of the others, so a range check on that run
// would miss them.
constexpr unsigned CONSTANT_COLOR = 0x8001;
constexpr unsigned ONE_MINUS_CONSTANT_COLOR = 0x8002;
constexpr unsigned CONSTANT_ALPHA = 0x8003;
constexpr unsigned ONE_MINUS_CONSTANT_ALPHA = 0x8004;

// Texture environment combine.
constexpr unsigned ADD = 0x0104;
constexpr unsigned REPLACE = 0x1E01;
constexpr unsigned MODULATE = 0x2100;
constexpr unsigned TEXTURE = 0x1702;
// Texture units are numbered consecutively from here: unit i is TEXTURE0 + i.
constexpr unsigned TEXTURE0 = 0x84C0;
constexpr unsigned SUBTRACT = 0x84E7;
constexpr unsigned ADD_SIGNED = 0x8574;
constexpr unsigned INTERPOLATE = 0x8575;
constexpr unsigned CONSTANT = 0x8576;
constexpr unsigned PRIMARY_COLOR = 0x8577;
constexpr unsigned PREVIOUS = 0x8578;
constexpr unsigned DOT3_RGB = 0x86AE;
constexpr unsigned DOT3_RGBA = 0x86AF;

// Texture coordinate generation.
constexpr unsigned EYE_LINEAR = 0x2400;
constexpr unsigned OBJECT_LINEAR = 0x2401;
constexpr unsigned SPHERE_MAP = 0x2402;
constexpr unsigned NORMAL_MAP = 0x8511;
constexpr unsigned REFLECTION_MAP = 0x8512;

// Material colour mode.
constexpr unsigned AMBIENT = 0x1200;
constexpr unsigned DIFFUSE = 0x1201;
constexpr unsigned SPECULAR = 0x1202;
constexpr unsigned EMISSION = 0x1600;
// Also a separate value; combining AMBIENT and DIFFUSE with a bitwise or does not produce it.
constexpr unsigned AMBIENT_AND_DIFFUSE = 0x1602;

} // namespace koru::gl
