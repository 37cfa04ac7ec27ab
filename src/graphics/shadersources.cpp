/*
 * Holds GLSL pieces that are joined as text into whole shaders. A main part declares a function
 * and calls it, and the piece joined to it defines that function. Varyings must match across the
 * two stages: a pixel part that reads v_TexCoord needs a vertex part that writes it, or the
 * program does not link.
 */
#include "graphics/shadersources.h"

namespace shadersources {

// Opacity scales alpha alone: alpha 0.8 at opacity 0.5 gives 0.4, with the colour unchanged.
const std::string_view fragmentMain = R"(
uniform lowp float u_Opacity;
lowp vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)";

// The condition guards only the light multiplication. Left and top edges are inside and right and
// bottom outside: with an area from 0 to 320, position 0 is lit and 320 is not.
const std::string_view litFragmentMain = R"(
uniform lowp float u_Opacity;
uniform sampler2D u_LightMap;
varying highp vec2 v_LightCoord;
#ifdef LIGHT_EDGE
uniform highp vec4 u_LightArea;
varying highp vec2 v_Position;
#endif
lowp vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
#ifdef LIGHT_EDGE
    if (all(greaterThanEqual(v_Position, u_LightArea.xy)) && all(lessThan(v_Position, u_LightArea.zw)))
#endif
        gl_FragColor.rgb *= texture2D(u_LightMap, v_LightCoord).rgb;
    gl_FragColor.a *= u_Opacity;
}
)";

// Must come before the main part, or its #ifdef tests do not see the define.
const std::string_view litEdge = "#define LIGHT_EDGE\n";

const std::string_view texturedPixel = R"(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel()
{
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

const std::string_view solidPixel = R"(
uniform lowp vec4 u_Color;
lowp vec4 calculatePixel()
{
    return u_Color;
}
)";

// With 8-bit alpha, 2 (about 0.008) stays transparent and 3 (about 0.012) becomes the full
// u_Color.
const std::string_view replaceColorPixel = R"(
uniform vec4 u_Color;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel()
{
    if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0,0,0,0);
}
)";

const std::string_view texturedVertexMain = R"(
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TextureMatrix;
varying highp vec2 v_TexCoord;
highp vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
}
)";

// Has its own position code because the light lookup needs the point after the transform but
// before the projection. Joining it with position would declare a_Vertex twice.
const std::string_view litVertexMain = R"(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
uniform highp mat3 u_LightMatrix;
varying highp vec2 v_LightCoord;
varying highp vec2 v_Position;
#ifdef LIGHT_TEXTURED
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TextureMatrix;
varying highp vec2 v_TexCoord;
#endif
void main()
{
    highp vec3 p = u_TransformMatrix * vec3(a_Vertex.xy, 1.0);
    gl_Position = vec4(u_ProjectionMatrix * p, 1.0);
    v_LightCoord = (u_LightMatrix * vec3(p.xy, 1.0)).xy;
    v_Position = p.xy;
#ifdef LIGHT_TEXTURED
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
#endif
}
)";

const std::string_view litTextured = "#define LIGHT_TEXTURED\n";

const std::string_view plainVertexMain = R"(
highp vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
}
)";

const std::string_view position = R"(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
highp vec4 calculatePosition()
{
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)";

// Complete without another piece; it keeps only x and y of the product and fixes depth at 1.0.
const std::string_view lineVertex = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
void main()
{
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)";

const std::string_view lineFragment = R"(
uniform vec4 u_Color;
void main()
{
    gl_FragColor = u_Color;
}
)";

std::string texturedVertex()
{
    // The main part already declares calculatePosition, so its definition can follow.
    std::string text(texturedVertexMain);
    text.append(position);
    return text;
}

} // namespace shadersources
