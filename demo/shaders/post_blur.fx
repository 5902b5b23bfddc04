// Full-screen post effects of the sample game. "wake": the picture comes
// into focus as the game opens, a blur whose reach shrinks to nothing over
// the effect's time.

texture screen;
float2 texaspect = {1.0f, 1.0f};  // the picture's share of the post texture
float time = 0.0f;
float invtime = 1.0f;

sampler screenSampler = sampler_state
{
    Texture = <screen>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VertexOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

// The full-screen quad comes in clip space already.
VertexOut VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    VertexOut output;
    output.position = position;
    output.uv = uv * texaspect;
    return output;
}

// Sixteen samples on two rings; the reach falls off with the square of the
// time left, so the last of the blur fades gently.
float4 WakePS(VertexOut input) : COLOR
{
    float reach = 0.012f * invtime * invtime;
    float3 sum = tex2D(screenSampler, input.uv).rgb;
    for (int i = 0; i < 8; i++) {
        float angle = i * 0.785398f;
        float2 step = float2(cos(angle), sin(angle)) * reach * texaspect;
        sum += tex2D(screenSampler, input.uv + step).rgb;
        sum += tex2D(screenSampler, input.uv + 0.5f * step).rgb;
    }
    return float4(sum / 17.0f, 1.0f);
}

technique wake
{
    pass p0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 WakePS();
    }
}
