#pragma once
// The texts of the built-in painter programs. Each piece is one part of a shader:
// a program joins a main part with the part that supplies the function it calls.
// Fragment shaders written by scripts rely on the names these declare (v_TexCoord,
// u_Tex0..u_Tex3, u_Color, u_Opacity, u_Time, u_Resolution).
#include <string>
#include <string_view>

namespace shadersources {

extern const std::string_view fragmentMain;
// The programs that also multiply by the map's light: the light map (u_LightMap on
// unit 1) sampled where u_LightMatrix takes the target pixel of the vertex (after
// its transform) into the light map's 0..1 range. After litEdge only inside
// u_LightArea (left, top, right and bottom edges in target pixels), for draws that
// reach out of the lit area; after litTextured the vertex part passes v_TexCoord.
extern const std::string_view litFragmentMain;
extern const std::string_view litEdge;
extern const std::string_view litVertexMain;
extern const std::string_view litTextured;
extern const std::string_view texturedPixel;
extern const std::string_view solidPixel;
extern const std::string_view replaceColorPixel;
extern const std::string_view texturedVertexMain;
extern const std::string_view plainVertexMain;
extern const std::string_view position;
extern const std::string_view lineVertex;
extern const std::string_view lineFragment;

// The vertex shader of every textured program, the scripts' programs included.
std::string texturedVertex();

} // namespace shadersources
